// The files the update handles: its file classes (".BPL", ".CSY", ".DIC",
// ".AFF" anywhere in the name) and the client's own runtime files by name.
// Other rows of the module table are passed over, and the repair of an
// interrupted pass touches only these.
#pragma once

#include <string>

namespace dorvex {

// True when the update pass handles files of this name.
bool PatriDoAktualizace(const std::string& soubor);

}  // namespace dorvex
