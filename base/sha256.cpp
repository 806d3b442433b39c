#include "base/sha256.h"

#include <stdexcept>

namespace dorvex {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

void Sha256::CheckOpen() const {
  if (finished_)
    throw std::logic_error("Otisk SHA-256 už byl dokončen");
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string BytesHex(const void* data, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out(2 * n, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 0x0F];
  }
  return out;
}

bool ParseHexInto(std::string_view text, uint8_t* out, size_t n) {
  if (text.size() != 2 * n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::string DigestHex(const Sha256Digest& digest) {
  return BytesHex(digest.data(), digest.size());
}

std::optional<Sha256Digest> ParseDigestHex(std::string_view text) {
  Sha256Digest digest;
  if (!ParseHexInto(text, digest.data(), digest.size()))
    return std::nullopt;
  return digest;
}

}  // namespace dorvex
