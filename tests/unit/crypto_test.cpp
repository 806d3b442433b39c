// The platform cryptography layer against published vectors. The same
// tests run natively (libcrypto) and in the Windows test program under Wine
// (CNG), so a vector made on one side is checked on the other.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "base/signature.h"

namespace dorvex {
namespace {

// Decodes hex written in this file; independent of the code under test.
std::string Unhex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

PublicKey KeyFromHex(std::string_view x, std::string_view y) {
  const std::string bytes = Unhex(x) + Unhex(y);
  PublicKey key;
  std::copy(bytes.begin(), bytes.end(), key.xy.begin());
  return key;
}

std::string RawOf(const Sha256Digest& d) {
  return std::string(d.begin(), d.end());
}

// ---- SHA-256 ----

struct HashVector {
  std::string input;
  const char* expected;
};

const std::vector<HashVector>& PublishedHashVectors() {
  static const std::vector<HashVector> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  return vectors;
}

TEST(CryptoSha256, PublishedVectorsWholeAndSplitAtEveryPoint) {
  for (const HashVector& v : PublishedHashVectors()) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(RawOf(Sha256Of(v.input)), Unhex(v.expected));
    for (size_t cut = 0; cut <= v.input.size(); ++cut) {
      Sha256 hash;
      hash.Update(v.input.data(), cut);
      hash.Update(nullptr, 0);
      hash.Update(v.input.data() + cut, v.input.size() - cut);
      ASSERT_EQ(RawOf(hash.Finish()), Unhex(v.expected)) << "cut at " << cut;
    }
  }
}

TEST(CryptoSha256, MillionAsInUnevenBlocks) {
  const std::string a(1000000, 'a');
  // Sizes around the 64-byte block and well past it, and empty updates.
  const size_t sizes[] = {1, 55, 56, 63, 64, 65, 127, 0, 4093, 20000, 1 << 17};
  Sha256 hash;
  size_t at = 0;
  for (size_t i = 0; at < a.size(); ++i) {
    const size_t n = std::min(sizes[i % std::size(sizes)], a.size() - at);
    hash.Update(a.data() + at, n);
    at += n;
  }
  EXPECT_EQ(RawOf(hash.Finish()),
            Unhex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

TEST(CryptoSha256, UseAfterFinishIsRefused) {
  Sha256 hash;
  hash.Update("abc");
  hash.Finish();
  EXPECT_THROW(hash.Update("x"), std::logic_error);
  EXPECT_THROW(hash.Finish(), std::logic_error);
}

TEST(CryptoSha256, DigestHexRoundTripAndRefusals) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {lower, true},
      {upper, true},
      {"Ba7816bF" + lower.substr(8), true},
      {"", false},
      {lower.substr(1), false},  // 63 digits
      {lower + "0", false},      // 65 digits
      {lower.substr(2) + "0x", false},
      {"0x" + lower.substr(2), false},
      {lower.substr(0, 63) + "g", false},
      {" " + lower.substr(1), false},
      {lower.substr(0, 63) + "\n", false},
      {lower + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Sha256Digest> parsed = ParseDigestHex(c.text);
    ASSERT_EQ(parsed.has_value(), c.accepted);
    if (parsed) {
      EXPECT_EQ(RawOf(*parsed), Unhex(lower));
      EXPECT_EQ(DigestHex(*parsed), lower);
    }
  }
}

// ---- ECDSA P-256 ----

// RFC 6979, A.2.5: the P-256 key pair, and the signature of "sample" with
// SHA-256.
constexpr const char* kRfcD = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
constexpr const char* kRfcX = "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6";
constexpr const char* kRfcY = "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";
constexpr const char* kRfcR = "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716";
constexpr const char* kRfcS = "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8";

// The curve's field prime p, group order n and generator G.
constexpr const char* kP = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF";
constexpr const char* kN = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
constexpr const char* kGx = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
constexpr const char* kGy = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

PublicKey RfcKey() {
  return KeyFromHex(kRfcX, kRfcY);
}

PrivateKey RfcPrivateKey() {
  PrivateKey key;
  const std::string d = Unhex(kRfcD);
  std::copy(d.begin(), d.end(), key.d.begin());
  key.pub = RfcKey();
  return key;
}

std::string FlipBit(std::string s, size_t byte, int bit) {
  s[byte] = static_cast<char>(s[byte] ^ (1 << bit));
  return s;
}

TEST(CryptoSignature, PublishedVectorHoldsAndNoAlterationDoes) {
  const std::string sig = Unhex(kRfcR) + Unhex(kRfcS);
  PublicKey flipped_x = RfcKey();
  flipped_x.xy[3] ^= 0x10;
  PublicKey flipped_y = RfcKey();
  flipped_y.xy[63] ^= 0x01;
  struct Case {
    const char* name;
    PublicKey key;
    std::string message;
    std::string signature;
    bool valid;
  };
  const Case cases[] = {
      {"published", RfcKey(), "sample", sig, true},
      {"message bit", RfcKey(), "samplf", sig, false},
      {"message longer", RfcKey(), "sample ", sig, false},
      {"r first bit", RfcKey(), "sample", FlipBit(sig, 0, 7), false},
      {"r last bit", RfcKey(), "sample", FlipBit(sig, 31, 0), false},
      {"s first bit", RfcKey(), "sample", FlipBit(sig, 32, 7), false},
      {"s last bit", RfcKey(), "sample", FlipBit(sig, 63, 0), false},
      {"r and s swapped", RfcKey(), "sample", Unhex(kRfcS) + Unhex(kRfcR), false},
      {"key X bit", flipped_x, "sample", sig, false},
      {"key Y bit", flipped_y, "sample", sig, false},
      {"key is G", KeyFromHex(kGx, kGy), "sample", sig, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifySignature(c.key, c.message, c.signature), c.valid);
  }
  EXPECT_TRUE(VerifyDigestSignature(RfcKey(), Sha256Of("sample"), sig));
}

TEST(CryptoSignature, MalformedSignaturesAreFalseNotErrors) {
  const std::string r = Unhex(kRfcR);
  const std::string s = Unhex(kRfcS);
  const std::string n = Unhex(kN);
  const std::string zero(32, '\0');
  const std::string sig = r + s;
  const std::string cases[] = {
      "",
      sig.substr(0, 63),
      sig + '\0',
      '\0' + sig,
      SignatureHex(sig),  // the text form where raw bytes belong
      zero + zero,
      zero + s,
      r + zero,
      n + s,  // r = n
      r + n,  // s = n
      std::string(64, '\xFF'),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(SignatureHex(c)));
    EXPECT_FALSE(VerifySignature(RfcKey(), "sample", c));
  }
  // A key no platform takes as a point verifies nothing, without an error.
  EXPECT_FALSE(
      VerifySignature(KeyFromHex(std::string(64, '0'), std::string(64, '0')), "sample", sig));
}

TEST(CryptoSignature, PublicKeyTextForms) {
  const std::string canonical = "dorvex-p256:" + std::string(
                                                     "60fed4ba255a9d31c961eb74c6356d68c049b8923b61"
                                                     "fa6ce669622e60f29fb67903fe1008b8bc99a41ae9e9"
                                                     "5628bc64f2f1b20c2d7e9f5177a3c294d4462299");
  EXPECT_EQ(PublicKeyText(RfcKey()), canonical);

  const std::string hex = canonical.substr(12);
  std::string off_curve = hex;
  off_curve.back() = '8';  // Y's last bit flipped
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {canonical, true},
      {canonical + "\n", true},
      {" \t" + canonical + "\r\n", true},
      {"dorvex-p256:" + std::string(kRfcX) + kRfcY, true},  // upper case digits
      {"", false},
      {hex, false},
      {"DORVEX-P256:" + hex, false},
      {"dorvex-p384:" + hex, false},
      {"dorvex-p256: " + hex, false},
      {"dorvex-p256:" + hex.substr(1), false},
      {"dorvex-p256:" + hex + "0", false},
      {"dorvex-p256:04" + hex, false},
      {"dorvex-p256:" + hex.substr(0, 64) + " " + hex.substr(64), false},
      {canonical + "\nx", false},
      {"dorvex-p256:" + hex.substr(0, 127) + "z", false},
      // Well formed, but not points of the curve.
      {"dorvex-p256:" + off_curve, false},
      {"dorvex-p256:" + std::string(128, '0'), false},
      {"dorvex-p256:" + std::string(kP) + kRfcY, false},  // X = p
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<PublicKey> key = ParsePublicKeyText(c.text);
    ASSERT_EQ(key.has_value(), c.accepted);
    if (key) {
      EXPECT_EQ(*key, RfcKey());
    }
  }
  // The generator is a point of the curve like any other.
  const std::optional<PublicKey> g = ParsePublicKeyText(std::string("dorvex-p256:") + kGx + kGy);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, KeyFromHex(kGx, kGy));
}

TEST(CryptoSignature, SignatureHexForms) {
  const std::string raw = Unhex(kRfcR) + Unhex(kRfcS);
  const std::string lower =
      "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
      "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8";
  EXPECT_EQ(SignatureHex(raw), lower);
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {lower, true},         {std::string(kRfcR) + kRfcS, true},
      {"", false},           {lower.substr(2), false},
      {lower + "00", false}, {lower.substr(0, 127), false},
      {lower + "\n", false}, {lower.substr(0, 126) + "-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> parsed = ParseSignatureHex(c.text);
    ASSERT_EQ(parsed.has_value(), c.accepted);
    if (parsed) {
      EXPECT_EQ(*parsed, raw);
    }
  }
}

TEST(CryptoSignature, SigningWithThePublishedKey) {
  const std::string first = Sign(RfcPrivateKey(), "sample");
  const std::string second = Sign(RfcPrivateKey(), "sample");
  ASSERT_EQ(first.size(), kSignatureSize);
  EXPECT_TRUE(VerifySignature(RfcKey(), "sample", first));
  EXPECT_TRUE(VerifySignature(RfcKey(), "sample", second));
  // The nonce is random: a fixed one would give away d after two messages.
  EXPECT_NE(first, second);
  EXPECT_FALSE(VerifySignature(RfcKey(), "samplf", first));
  EXPECT_TRUE(
      VerifyDigestSignature(RfcKey(), Sha256Of("x"), SignDigest(RfcPrivateKey(), Sha256Of("x"))));
}

TEST(CryptoSignature, GeneratedKeysSignAndVerify) {
  const PrivateKey a = GenerateKeyPair();
  const PrivateKey b = GenerateKeyPair();
  EXPECT_NE(a.d, b.d);
  EXPECT_NE(a.pub, b.pub);
  const std::optional<PublicKey> pub = ParsePublicKeyText(PublicKeyText(a.pub));
  ASSERT_TRUE(pub);
  EXPECT_EQ(*pub, a.pub);

  const std::string message = "SOUBOR=TAVO.EXE;VERZE=4.2.0.3";
  const std::string sig = Sign(a, message);
  EXPECT_TRUE(VerifySignature(a.pub, message, sig));
  EXPECT_FALSE(VerifySignature(b.pub, message, sig));
  EXPECT_FALSE(VerifySignature(a.pub, message + ";", sig));
  const std::optional<std::string> back = ParseSignatureHex(SignatureHex(sig));
  ASSERT_TRUE(back);
  EXPECT_TRUE(VerifySignature(a.pub, message, *back));
}

TEST(CryptoSignature, PrivateKeyFileRoundTrip) {
  const PrivateKey key = GenerateKeyPair();
  const std::string text = PrivateKeyFileText(key);
  const std::string d = text.substr(26, 64);
  const std::string xy = text.substr(91, 128);
  EXPECT_EQ(text, "DORVEX-SOUKROMY-KLIC P256\n" + d + "\n" + xy + "\n");
  EXPECT_EQ(Unhex(d), std::string(key.d.begin(), key.d.end()));
  EXPECT_EQ(Unhex(xy), std::string(key.pub.xy.begin(), key.pub.xy.end()));

  const std::optional<PrivateKey> back = ParsePrivateKeyFileText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, key);
  EXPECT_TRUE(VerifySignature(key.pub, "m", Sign(*back, "m")));
}

TEST(CryptoSignature, PrivateKeyFileAcceptedFormsAndRefusals) {
  const std::string header = "DORVEX-SOUKROMY-KLIC P256";
  const std::string d = kRfcD;
  const std::string xy = std::string(kRfcX) + kRfcY;
  const std::string g = std::string(kGx) + kGy;
  std::string xy_off_curve = xy;
  xy_off_curve.back() = '8';
  std::string d_other = d;
  d_other.back() = '0';
  auto file = [&](const std::string& dd, const std::string& pp) {
    return header + "\n" + dd + "\n" + pp + "\n";
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"published key pair", file(d, xy), true},
      {"CRLF and no last line end", header + "\r\n" + d + "\r\n" + xy, true},
      {"blank lines after", file(d, xy) + "\n\n", true},
      {"another d", file(d_other, xy), false},
      {"another valid point", file(d, g), false},
      {"point off the curve", file(d, xy_off_curve), false},
      {"d = 0", file(std::string(64, '0'), xy), false},
      {"d = n", file(kN, xy), false},
      {"no header", d + "\n" + xy + "\n", false},
      {"header in other case", file(d, xy).replace(0, 6, "dorvex"), false},
      {"other curve", "DORVEX-SOUKROMY-KLIC P384\n" + d + "\n" + xy + "\n", false},
      {"lines swapped", header + "\n" + xy + "\n" + d + "\n", false},
      {"no public line", header + "\n" + d + "\n", false},
      {"extra line", file(d, xy) + "x\n", false},
      {"blank line first", "\n" + file(d, xy), false},
      {"short d", file(d.substr(2), xy), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PrivateKey> key = ParsePrivateKeyFileText(c.text);
    ASSERT_EQ(key.has_value(), c.accepted);
    if (key) {
      EXPECT_EQ(*key, RfcPrivateKey());
    }
  }
}

// Made once on each side and kept here, so each platform checks the other's
// output: a signature by libcrypto (Linux), one by CNG (Windows, Wine), both
// with the published key, and a key pair generated by CNG.
TEST(CryptoSignature, VectorsMadeOnTheOtherPlatform) {
  const std::string by_libcrypto = Unhex(
      "6CD5D4500EB6135AD57FFA1DF1F27D2760B3404B8AF65C4E2F8EA68D2FFC4B1D"
      "2BF24ABF563C885E2C60CE794CA946BFCDF15706CB8A54EE75F7660FCDAB9BC4");
  EXPECT_TRUE(VerifySignature(RfcKey(), "Dorvex: podpis z Linuxu", by_libcrypto));
  EXPECT_FALSE(VerifySignature(RfcKey(), "Dorvex: podpis z Windows", by_libcrypto));

  const std::string by_cng = Unhex(
      "83f42ee66bf5c401774d8fcfd16fb06a33d1a589db90c37700e9a77428e05ddf"
      "65da725182fd769e991d94f976aa7fcd9d189766d4b5f1d0f74887725edf2a5e");
  EXPECT_TRUE(VerifySignature(RfcKey(), "Dorvex: podpis z Windows", by_cng));
  EXPECT_FALSE(VerifySignature(RfcKey(), "Dorvex: podpis z Linuxu", by_cng));

  const std::optional<PrivateKey> generated_by_cng = ParsePrivateKeyFileText(
      "DORVEX-SOUKROMY-KLIC P256\n"
      "65d1e338bfa1db84a6ca8772f7fc815928535bb287761064804d5be2c63f7b0d\n"
      "6da1bbc0e537cdea75c39e8eb7ea37cd27ae7cbc65f5a0e1285ac943f9a63fe0"
      "5b5826b991bb004be418bca51bae2445bf5e44157478bda42fe86b9b6d355ea7\n");
  ASSERT_TRUE(generated_by_cng);
  EXPECT_TRUE(VerifySignature(generated_by_cng->pub, "m", Sign(*generated_by_cng, "m")));
}

}  // namespace
}  // namespace dorvex
