// The publisher's key files: the private key that `add --sign` signs with,
// written once by `keygen`, and the public key that `list`, `plan` and a
// workstation check with.
#pragma once

#include <string>

#include "base/signature.h"

namespace dorvex::modstore {

// Creates `path` with `text`, readable by its owner alone where the
// platform has such modes (POSIX: 0600). Raises std::runtime_error, having
// created nothing, when anything stands at the path already: a key is
// never overwritten.
void WriteNewSecretFile(const std::string& path, const std::string& text);

// The private key in the file `keygen` wrote. Raises std::runtime_error
// naming the file when it cannot be read or holds no such key.
PrivateKey ReadPrivateKeyFile(const std::string& path);

// A public key given as its text ("dorvex-p256:...") or as a file holding
// that text. Raises std::runtime_error when it is neither.
PublicKey ReadPublicKey(const std::string& text_or_file);

}  // namespace dorvex::modstore
