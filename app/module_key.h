// The public key this workstation pins for the modules it installs: built
// into the program as a deployment value, or in the file "Dorvex.klic"
// beside the program, where an ordinary user cannot write on a normal
// installation.
#pragma once

#include <optional>
#include <string>

#include "base/signature.h"

namespace dorvex {

inline constexpr const char* kModuleKeyFileName = "Dorvex.klic";

// The pinned key; none when neither the deployment value nor the file
// holds one. A key that cannot be read is never taken for no key: it
// raises IntegrityError, and nothing is installed.
std::optional<PublicKey> PinnedModuleKey(const std::string& program_folder);

}  // namespace dorvex
