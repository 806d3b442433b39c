#include "base/signature.h"

#include <vector>

#include "base/signature_platform.h"
#include "base/text.h"

namespace dorvex {

namespace {

constexpr std::string_view kPublicKeyPrefix = "dorvex-p256:";
constexpr std::string_view kPrivateKeyHeader = "DORVEX-SOUKROMY-KLIC P256";

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    lines.push_back(Trim(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string PublicKeyText(const PublicKey& key) {
  return std::string(kPublicKeyPrefix) + BytesHex(key.xy.data(), key.xy.size());
}

std::optional<PublicKey> ParsePublicKeyText(std::string_view text) {
  const std::string trimmed = Trim(text);
  const std::string_view t = trimmed;
  if (!t.starts_with(kPublicKeyPrefix))
    return std::nullopt;
  PublicKey key;
  if (!ParseHexInto(t.substr(kPublicKeyPrefix.size()), key.xy.data(), key.xy.size()))
    return std::nullopt;
  if (!signature_detail::IsCurvePoint(key))
    return std::nullopt;
  return key;
}

bool VerifySignature(const PublicKey& key, std::string_view message, std::string_view signature) {
  // A signature of the wrong length is refused before any hashing.
  if (signature.size() != kSignatureSize)
    return false;
  return VerifyDigestSignature(key, Sha256Of(message), signature);
}

std::string SignatureHex(std::string_view raw) {
  return BytesHex(raw.data(), raw.size());
}

std::optional<std::string> ParseSignatureHex(std::string_view text) {
  std::string raw(kSignatureSize, '\0');
  if (!ParseHexInto(text, reinterpret_cast<uint8_t*>(raw.data()), raw.size()))
    return std::nullopt;
  return raw;
}

std::string Sign(const PrivateKey& key, std::string_view message) {
  return SignDigest(key, Sha256Of(message));
}

std::string PrivateKeyFileText(const PrivateKey& key) {
  return std::string(kPrivateKeyHeader) + "\n" + BytesHex(key.d.data(), key.d.size()) + "\n" +
         BytesHex(key.pub.xy.data(), key.pub.xy.size()) + "\n";
}

std::optional<PrivateKey> ParsePrivateKeyFileText(std::string_view text) {
  std::vector<std::string> lines = Lines(text);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  if (lines.size() != 3 || lines[0] != kPrivateKeyHeader)
    return std::nullopt;
  PrivateKey key;
  if (!ParseHexInto(lines[1], key.d.data(), key.d.size()) ||
      !ParseHexInto(lines[2], key.pub.xy.data(), key.pub.xy.size()))
    return std::nullopt;
  if (!signature_detail::IsCurvePoint(key.pub) || !signature_detail::KeyPairMatches(key))
    return std::nullopt;
  return key;
}

}  // namespace dorvex
