// Identity of a module file on the workstation: its compile stamp (the
// "DATECOMPILE:" string-table text) and its file version. Both are read by
// our own PE resource reader, the same on every platform.
#pragma once

#include <string>

namespace dorvex {

// The 12-character compile stamp, or "" when it cannot be read.
std::string DatumKompilaceSouboru(const std::string& path);
// The file version as "%d.%d.%d.%d", or "" when it cannot be read.
std::string VerzeSouboru(const std::string& path);
// True when the local file must be replaced by the server's module; the
// server texts are already trimmed, and an empty one is not compared.
bool MaSeNahradit(const std::string& path,
                  const std::string& server_version,
                  const std::string& server_stamp);

}  // namespace dorvex
