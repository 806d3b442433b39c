// SHA-256 content hashes of modules, computed by the platform's own
// cryptography: CNG (bcrypt.dll) on Windows, libcrypto elsewhere. Nothing
// here implements the hash itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

using Sha256Digest = std::array<uint8_t, 32>;

// One hash computation: Update any number of times, then Finish once.
// Update is cheap enough for millions of small blocks: the platform's
// algorithm is looked up once per process, not per object or per call.
// A failure of the platform raises std::runtime_error ("Výpočet otisku
// SHA-256 selhal (kód 0x...)"); Update or Finish after Finish is a
// programming error and raises std::logic_error.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t n);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Sha256Digest Finish();

 private:
  void CheckOpen() const;

  void* ctx_ = nullptr;             // the platform's hash state
  std::unique_ptr<uint8_t[]> mem_;  // storage the platform asks us to own
  bool finished_ = false;
};

Sha256Digest Sha256Of(std::string_view bytes);

// 64 lowercase hex digits.
std::string DigestHex(const Sha256Digest& digest);
// Exactly 64 hex digits of either case; anything else (blanks included)
// gives nullopt.
std::optional<Sha256Digest> ParseDigestHex(std::string_view text);

// Lowercase hex of `n` bytes.
std::string BytesHex(const void* data, size_t n);
// Decodes exactly 2*n hex digits of either case into `out`; false (and
// `out` unspecified) for any other text.
bool ParseHexInto(std::string_view text, uint8_t* out, size_t n);

}  // namespace dorvex
