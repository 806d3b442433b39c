// Fetching one module from the module table into a folder: the content
// query runs on a worker while the interface thread keeps the window alive
// and shows the speed; the content is saved as a file or unpacked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvex {

namespace db {
class DataConnection;
}
class TFrm_Reinstalace;

struct TransferContext {
  db::DataConnection& connection;
  std::string table;        // the module table (FAKTMODULYXE)
  TFrm_Reinstalace* panel;  // the progress panel, or nullptr
};

// Transfers the module `soubor` into `cesta`. `velikost`, when known, is the
// content length the module list reported: a plain module written with
// another length is an error. The files written are appended to `written`
// (paths relative to `cesta`, components joined with "/"): the module's
// own name, or every entry of a packed module; nothing when the row is
// gone. Errors are raised; the result is always true.
bool ProvedPrehraniModulu(TransferContext& ctx,
                          const std::string& soubor,
                          const std::string& cesta,
                          const std::string& datum_kompilace,
                          std::optional<int64_t> velikost = std::nullopt,
                          std::vector<std::string>* written = nullptr);

}  // namespace dorvex
