// `dorvex-store verify`: whether a workstation holds exactly what the
// module table publishes, file by file by SHA-256, for the rows the update
// pass would handle. Reads only: nothing is written to the server or the
// client folder.
#pragma once

#include <ostream>
#include <string>

namespace dorvex {
class FileSystem;
namespace db {
class DataConnection;
}
}  // namespace dorvex

namespace dorvex::modstore {

struct VerifyCounts {
  int same = 0;
  int differ = 0;
  int missing = 0;
  int skipped = 0;  // rows the update does not handle
  bool Matches() const { return differ == 0 && missing == 0; }
};

// Compares every module of `table` that the update would handle (its own
// rules for names, file classes and the settings file's opt-outs) with the
// workstation's file: a plain module by the hash in OTISK when `has_hash`
// and the row has one, else by the hash of the content read from the
// server; a packed module is unpacked into a temporary folder and every
// file in it compared. Writes one line per file and a summary to `out`.
// Raises std::runtime_error when the server, a file or an archive cannot
// be read.
VerifyCounts WriteVerification(db::DataConnection& connection,
                               const std::string& table,
                               bool has_hash,
                               FileSystem& files,
                               const std::string& client_folder,
                               const std::string& settings_file,
                               std::ostream& out);

}  // namespace dorvex::modstore
