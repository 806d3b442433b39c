// What a publisher signs for one module, and how a workstation checks it:
// the identity the workstation decides by (name, version, compile stamp,
// length, content hash) together with a publication number that only
// grows, so that an older build cannot be published again under a valid
// signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/signature.h"

namespace dorvex {

struct PublishedModule {
  std::string name;     // SOUBOR as stored
  std::string version;  // VERZE, trimmed as the pass compares it
  std::string stamp;    // DATUMCOMPILACE, trimmed
  uint64_t size = 0;    // DATALENGTH(ULOHA)
  std::string hash;     // OTISK: 64 lowercase hex digits
  int64_t publication = 0;
};

// The text the signature covers, one "KEY=value" line each after a header
// line; every value exactly as given (the hash in lowercase).
std::string SignedModuleText(const PublishedModule& module);

// How a row fares against a pinned key.
enum class SignatureCheck {
  kValid,
  kMissing,    // no signature or no hash in the row
  kMalformed,  // not 128 hex digits
  kBad,        // does not verify with the key
};
SignatureCheck CheckModuleSignature(const PublicKey& key,
                                    const PublishedModule& module,
                                    std::string_view signature_hex);
// Czech words for the event log and the user.
const char* SignatureCheckText(SignatureCheck check);

}  // namespace dorvex
