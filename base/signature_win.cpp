// ECDSA P-256 through CNG: keys imported from BCRYPT_ECCKEY_BLOBs, signatures
// made with BCryptSignHash and checked with BCryptVerifySignature over the
// SHA-256 hash, in the raw r||s form CNG uses itself.
#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/scoped_handle_win.h"
#include "base/signature.h"
#include "base/signature_platform.h"

namespace dorvex {

namespace {

constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);

constexpr const char* kVerifyFailed = "Ověření podpisu ECDSA selhalo";
constexpr const char* kSignFailed = "Podepsání ECDSA selhalo";
constexpr const char* kKeygenFailed = "Vytvoření klíče ECDSA selhalo";

[[noreturn]] void Fail(const char* what, NTSTATUS status) {
  char text[128];
  std::snprintf(text, sizeof text, "%s (kód 0x%08lX)", what, static_cast<unsigned long>(status));
  throw std::runtime_error(text);
}

struct KeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { BCryptDestroyKey(h); }
};
using ScopedKey = win::ScopedHandle<KeyTraits>;

// Opened once and kept for the process: CNG algorithm handles serve any
// number of keys and threads. A failed open throws out of the
// initialisation, so the next call tries again.
BCRYPT_ALG_HANDLE EcdsaProvider(const char* what) {
  static const BCRYPT_ALG_HANDLE alg = [what] {
    BCRYPT_ALG_HANDLE h = nullptr;
    const NTSTATUS status =
        BCryptOpenAlgorithmProvider(&h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status))
      Fail(what, status);
    return h;
  }();
  return alg;
}

// BCRYPT_ECCKEY_BLOB header, X, Y and, for a private key, d.
std::vector<UCHAR> KeyBlob(const PublicKey& pub, const std::array<uint8_t, 32>* d) {
  const BCRYPT_ECCKEY_BLOB header{d != nullptr ? static_cast<ULONG>(BCRYPT_ECDSA_PRIVATE_P256_MAGIC)
                                               : static_cast<ULONG>(BCRYPT_ECDSA_PUBLIC_P256_MAGIC),
                                  32};
  std::vector<UCHAR> blob(sizeof header + pub.xy.size() + (d != nullptr ? d->size() : 0));
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, pub.xy.data(), pub.xy.size());
  if (d != nullptr)
    std::memcpy(blob.data() + sizeof header + pub.xy.size(), d->data(), d->size());
  return blob;
}

// The import's status; `key` is set on success.
NTSTATUS ImportKey(const PublicKey& pub,
                   const std::array<uint8_t, 32>* d,
                   ScopedKey& key,
                   const char* what) {
  std::vector<UCHAR> blob = KeyBlob(pub, d);
  BCRYPT_KEY_HANDLE h = nullptr;
  const NTSTATUS status = BCryptImportKeyPair(
      EcdsaProvider(what), nullptr, d != nullptr ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
      &h, blob.data(), static_cast<ULONG>(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  if (BCRYPT_SUCCESS(status))
    key.Reset(h);
  return status;
}

// The status of BCryptVerifySignature.
NTSTATUS VerifyWithKey(BCRYPT_KEY_HANDLE key, const uint8_t* digest, const uint8_t* signature) {
  return BCryptVerifySignature(key, nullptr, const_cast<PUCHAR>(digest), 32,
                               const_cast<PUCHAR>(signature), kSignatureSize, 0);
}

// Windows refuses a point off the curve at import. Not every CNG does (Wine
// imports any coordinates and fails only later, at each verification), so
// whether the import can be trusted is learnt once, from a point that is
// surely off the curve: the generator with the last bit of Y flipped.
bool ImportChecksPoints() {
  static const bool checks = [] {
    static constexpr uint8_t kOffCurve[64] = {
        0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6, 0xE5, 0x63,
        0xA4, 0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB, 0x33, 0xA0, 0xF4, 0xA1,
        0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96, 0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F,
        0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F, 0x9E, 0x16, 0x2B, 0xCE, 0x33, 0x57,
        0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF4};
    PublicKey off;
    std::memcpy(off.xy.data(), kOffCurve, sizeof kOffCurve);
    ScopedKey key;
    return !BCRYPT_SUCCESS(ImportKey(off, nullptr, key, kVerifyFailed));
  }();
  return checks;
}

// For a CNG whose import does not check the point: asks its verification
// to compute the point. With hash 0 and r = s = X mod n, ECDSA verification
// computes 0*G + 1*Q = Q and compares its X with r, so the signature holds
// exactly when the verifier takes Q as a point of the curve.
bool VerifierTakesPoint(BCRYPT_KEY_HANDLE key, const PublicKey& pub) {
  // The group order n. X < p < 2n, so X mod n is X or X - n.
  static constexpr uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84,
                                         0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
  uint8_t r[32];
  std::memcpy(r, pub.xy.data(), 32);
  if (std::memcmp(r, kOrder, 32) >= 0) {
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
      const int v = r[i] - kOrder[i] - borrow;
      borrow = v < 0;
      r[i] = static_cast<uint8_t>(v + (borrow ? 256 : 0));
    }
  }
  // r = 0 is no signature at all; such an X is refused (no key of any use
  // has it).
  static constexpr uint8_t kZero[32] = {};
  if (std::memcmp(r, kZero, 32) == 0)
    return false;
  uint8_t signature[kSignatureSize];
  std::memcpy(signature, r, 32);
  std::memcpy(signature + 32, r, 32);
  const uint8_t digest[32] = {};
  return VerifyWithKey(key, digest, signature) == 0;
}

}  // namespace

namespace signature_detail {

bool IsCurvePoint(const PublicKey& key) {
  ScopedKey handle;
  if (!BCRYPT_SUCCESS(ImportKey(key, nullptr, handle, kVerifyFailed)))
    return false;
  return ImportChecksPoints() || VerifierTakesPoint(handle.Get(), key);
}

bool KeyPairMatches(const PrivateKey& key) {
  ScopedKey handle;
  if (!BCRYPT_SUCCESS(ImportKey(key.pub, &key.d, handle, kSignFailed)))
    return false;
  // A private blob carries X and Y beside d, and CNG may keep them as given:
  // a signature made with d must hold against the public point alone.
  static constexpr Sha256Digest kProbe = {0x44, 0x4F, 0x52, 0x56, 0x45, 0x58};
  uint8_t signature[kSignatureSize];
  ULONG size = 0;
  const NTSTATUS status =
      BCryptSignHash(handle.Get(), nullptr, const_cast<PUCHAR>(kProbe.data()),
                     static_cast<ULONG>(kProbe.size()), signature, sizeof signature, &size, 0);
  if (!BCRYPT_SUCCESS(status) || size != kSignatureSize)
    return false;
  return VerifyDigestSignature(key.pub, kProbe,
                               std::string_view(reinterpret_cast<const char*>(signature), size));
}

}  // namespace signature_detail

bool VerifyDigestSignature(const PublicKey& key,
                           const Sha256Digest& digest,
                           std::string_view signature) {
  if (signature.size() != kSignatureSize)
    return false;
  ScopedKey handle;
  // A key the platform will not import verifies nothing.
  if (!BCRYPT_SUCCESS(ImportKey(key, nullptr, handle, kVerifyFailed)))
    return false;
  const NTSTATUS status = VerifyWithKey(handle.Get(), digest.data(),
                                        reinterpret_cast<const uint8_t*>(signature.data()));
  if (BCRYPT_SUCCESS(status))
    return true;
  if (status == kStatusInvalidSignature || status == kStatusInvalidParameter)
    return false;
  Fail(kVerifyFailed, status);
}

std::string SignDigest(const PrivateKey& key, const Sha256Digest& digest) {
  ScopedKey handle;
  NTSTATUS status = ImportKey(key.pub, &key.d, handle, kSignFailed);
  if (!BCRYPT_SUCCESS(status))
    Fail(kSignFailed, status);
  std::string raw(kSignatureSize, '\0');
  ULONG size = 0;
  status = BCryptSignHash(handle.Get(), nullptr, const_cast<PUCHAR>(digest.data()),
                          static_cast<ULONG>(digest.size()), reinterpret_cast<PUCHAR>(raw.data()),
                          static_cast<ULONG>(raw.size()), &size, 0);
  if (!BCRYPT_SUCCESS(status))
    Fail(kSignFailed, status);
  if (size != kSignatureSize)
    Fail(kSignFailed, kStatusInvalidParameter);
  return raw;
}

PrivateKey GenerateKeyPair() {
  BCRYPT_KEY_HANDLE h = nullptr;
  NTSTATUS status = BCryptGenerateKeyPair(EcdsaProvider(kKeygenFailed), &h, 256, 0);
  if (!BCRYPT_SUCCESS(status))
    Fail(kKeygenFailed, status);
  ScopedKey key(h);
  status = BCryptFinalizeKeyPair(key.Get(), 0);
  if (!BCRYPT_SUCCESS(status))
    Fail(kKeygenFailed, status);

  BCRYPT_ECCKEY_BLOB header{};
  std::vector<UCHAR> blob(sizeof header + 3 * 32);
  ULONG size = 0;
  status = BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                           static_cast<ULONG>(blob.size()), &size, 0);
  if (!BCRYPT_SUCCESS(status))
    Fail(kKeygenFailed, status);
  std::memcpy(&header, blob.data(), sizeof header);
  if (size != blob.size() || header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC ||
      header.cbKey != 32) {
    SecureZeroMemory(blob.data(), blob.size());
    Fail(kKeygenFailed, kStatusInvalidParameter);
  }
  PrivateKey result;
  std::memcpy(result.pub.xy.data(), blob.data() + sizeof header, 64);
  std::memcpy(result.d.data(), blob.data() + sizeof header + 64, 32);
  SecureZeroMemory(blob.data(), blob.size());
  return result;
}

}  // namespace dorvex
