// Fetching one module from the module table into a folder: the content
// query and the writing of the content run on the pass's worker while the
// interface thread keeps the window alive and shows the speed; the content
// is saved as a file or unpacked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorvex {

namespace db {
class DataConnection;
class ModuleContentQuery;
}  // namespace db
class TFrm_Reinstalace;
class TransferWorker;

// What the transfers of one pass share. The worker and the prepared
// content statement are made at the first transfer and serve every later
// one; they go when the context does.
struct TransferContext {
  TransferContext(db::DataConnection& connection, std::string table, TFrm_Reinstalace* panel);
  ~TransferContext();
  TransferContext(const TransferContext&) = delete;
  TransferContext& operator=(const TransferContext&) = delete;

  db::DataConnection& connection;
  std::string table;        // the module table (FAKTMODULYXE)
  TFrm_Reinstalace* panel;  // the progress panel, or nullptr
  std::unique_ptr<TransferWorker> worker;
  std::unique_ptr<db::ModuleContentQuery> content;
  // A module longer than this is read in pieces of `chunk_bytes` (never,
  // by default, with a backend that streams content); tests lower both to
  // reach the piecewise reading with small modules.
  uint64_t chunk_threshold;
  uint64_t chunk_bytes;
};

// Transfers the module `soubor` into `cesta`. `velikost`, when known, is the
// content length the module list reported: a plain module written with
// another length is an error, and a module longer than
// ctx.chunk_threshold is read in bounded pieces. The files written
// are appended to `written` (paths relative to `cesta`, components joined
// with "/"): the module's own name, or every entry of a packed module;
// nothing when the row is gone. Errors are raised; the result is always
// true. The panel's measurement covers the whole transfer, until the
// content is saved or unpacked.
bool ProvedPrehraniModulu(TransferContext& ctx,
                          const std::string& soubor,
                          const std::string& cesta,
                          const std::string& datum_kompilace,
                          std::optional<int64_t> velikost = std::nullopt,
                          std::vector<std::string>* written = nullptr);

}  // namespace dorvex
