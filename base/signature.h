// Publisher signatures on modules: ECDSA over the curve P-256 with SHA-256,
// computed by the platform's own cryptography (CNG on Windows, libcrypto
// elsewhere). A signature is the raw 64 bytes r||s, each big-endian, as CNG
// produces it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/sha256.h"

namespace dorvex {

constexpr size_t kSignatureSize = 64;

// A point of P-256: X then Y, big-endian, 32 bytes each. Only
// ParsePublicKeyText promises a point on the curve; a key that is not one
// verifies nothing.
struct PublicKey {
  std::array<uint8_t, 64> xy{};
  bool operator==(const PublicKey&) const = default;
};

// "dorvex-p256:" followed by 128 lowercase hex digits (X||Y).
std::string PublicKeyText(const PublicKey& key);
// The text form above, with blanks (codes 32 and below) around it allowed
// and hex digits of either case; nullopt for anything else, and for a point
// the platform does not accept as a point of the curve.
std::optional<PublicKey> ParsePublicKeyText(std::string_view text);

// True when `signature` (raw r||s) is a valid signature of the SHA-256 hash
// of `message` by `key`. A malformed signature or key gives false; throws
// std::runtime_error only when the platform fails in a way no input
// explains.
bool VerifySignature(const PublicKey& key, std::string_view message, std::string_view signature);
// The same over a hash already computed (a module hashed as it streams).
bool VerifyDigestSignature(const PublicKey& key,
                           const Sha256Digest& digest,
                           std::string_view signature);

// 128 lowercase hex digits of a raw signature (any bytes given are shown).
std::string SignatureHex(std::string_view raw);
// Exactly 128 hex digits of either case -> the 64 raw bytes; else nullopt.
std::optional<std::string> ParseSignatureHex(std::string_view text);

// ---- the publisher's side ----

// The secret scalar d (big-endian) with its public point.
struct PrivateKey {
  std::array<uint8_t, 32> d{};
  PublicKey pub;
  bool operator==(const PrivateKey&) const = default;
};

// A new key pair from the platform's random source. Throws
// std::runtime_error when the platform fails.
PrivateKey GenerateKeyPair();

// The raw 64-byte signature r||s of the SHA-256 hash of `message`, with a
// random nonce from the platform (two signatures of one message differ).
// Throws std::runtime_error when the platform refuses the key or fails.
std::string Sign(const PrivateKey& key, std::string_view message);
std::string SignDigest(const PrivateKey& key, const Sha256Digest& digest);

// The key file: "DORVEX-SOUKROMY-KLIC P256\n", 64 hex digits of d, "\n",
// 128 hex digits of X||Y, "\n".
std::string PrivateKeyFileText(const PrivateKey& key);
// Reads the key file above (CRLF line ends, blanks around lines and hex
// digits of either case allowed). Nullopt for any other text, and when the
// platform does not confirm that the public point is d's own.
std::optional<PrivateKey> ParsePrivateKeyFileText(std::string_view text);

}  // namespace dorvex
