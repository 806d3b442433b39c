// Identity of a module file on the workstation: its compile stamp (the
// "DATECOMPILE:" string-table text) and its file version. Both are read by
// our own PE resource reader, the same on every platform.
#pragma once

#include <string>

namespace dorvex {

// What one opening of a module file gave. A property that was not asked
// for, or cannot be read, is "".
struct IdentitaModulu {
  std::string stamp;     // 12 characters, as the file holds them
  std::string version;   // "%d.%d.%d.%d"
  bool opened = false;   // the file was there and could be read
  bool missing = false;  // nothing of that name is there
};

// Reads the properties asked for with one opening of the file: the headers
// in one read (a small image whole), then the resource directory and the
// few blocks that hold the stamp and the version.
IdentitaModulu CtiIdentituModulu(const std::string& path, bool stamp, bool version);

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
