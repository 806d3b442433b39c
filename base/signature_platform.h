// What the portable part of the signature layer asks of each platform's
// cryptography beyond the public operations.
#pragma once

#include "base/signature.h"

namespace dorvex::signature_detail {

// True when the platform takes `key` as a point of P-256.
bool IsCurvePoint(const PublicKey& key);

// True when the platform accepts d as a P-256 private key and `key.pub` is
// its public point. False (never an exception) for any key that fails.
bool KeyPairMatches(const PrivateKey& key);

}  // namespace dorvex::signature_detail
