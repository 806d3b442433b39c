// Fetching modules from the module table into a folder. The pass hands the
// whole list to its worker, which walks it on its own: each module's
// content is read (over the network in pieces by offset and length whose
// size follows the rate measured so far), hashed as it is written, checked
// against the hash the table publishes (or, for a module read in pieces
// without one, against the server's own hash of the value), and saved as a
// file or unpacked. A lost connection or a time-out is retried after a
// growing, randomised pause, going on from the bytes that arrived; what
// arrived of a large module before a pass was interrupted is kept beside
// the client folder, and the next pass goes on from it when the module is
// still the same. Meanwhile the interface thread sleeps, wakes at least
// every 100 ms to keep the window alive and show the module and its speed,
// and can stop the transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "db/retry.h"

namespace dorvex {

namespace db {
class DataConnection;
class ModuleContentQuery;
}  // namespace db
class FileWriteQueue;
class TFrm_Reinstalace;
class TransferWorker;

// One module to fetch, as the module list describes it.
struct FetchItem {
  std::string name;                       // SOUBOR
  std::string version;                    // VERZE, trimmed
  std::string stamp;                      // DATUMCOMPILACE, trimmed
  std::optional<int64_t> size;            // the list's length (nullopt: NULL)
  std::optional<Sha256Digest> published;  // OTISK, when the table has it
};

// Modules that are not what was published: a row whose signature or
// publication number a workstation with a pinned key refuses, or content
// that did not arrive as published. Nothing of the pass is swapped in.
class IntegrityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A module whose content is not what was published: its hash differs from
// the table's (or from the server's own, for a module read in pieces).
// Nothing of it is kept.
class ModuleIntegrityError : public IntegrityError {
 public:
  ModuleIntegrityError(const std::string& module,
                       const std::string& expected,
                       const std::string& arrived,
                       const std::string& what)
      : IntegrityError(what), module_(module), expected_(expected), arrived_(arrived) {}
  const std::string& module() const { return module_; }
  const std::string& expected() const { return expected_; }
  const std::string& arrived() const { return arrived_; }

 private:
  std::string module_, expected_, arrived_;
};

// The program is ending (the host was closed): the transfers stopped.
class TransferStopped : public std::runtime_error {
 public:
  TransferStopped() : std::runtime_error("Přenos modulů byl přerušen.") {}
};

// Fetches one module into a folder on the worker: the files written are
// appended to the last argument (paths relative to the folder, components
// joined by "/", a folder a packed module holds ending with "/"); nothing
// when the row is gone. The tests' stand-in for the real transfer.
using ModuleTransfer =
    std::function<void(const FetchItem&, const std::string&, std::vector<std::string>&)>;

// What the transfers of one pass share: the worker and the prepared
// content statement are made at the first transfer and serve every later
// one; the measured rate carries from module to module.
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
  // Small modules are written on a thread of their own while the worker
  // reads and hashes the next ones.
  std::unique_ptr<FileWriteQueue> small_files;

  // A module longer than this is read in pieces (never with a backend that
  // streams content, which holds no more of a large module than of a small
  // one). Tests lower it, and the piece sizes, to reach the pieces with
  // small modules.
  uint64_t chunk_threshold;
  // The first piece; later ones follow the measured rate, so that a piece
  // takes about `piece_target_ms`, between `min_piece` and `max_piece`.
  uint64_t chunk_bytes;
  uint64_t min_piece;
  uint64_t max_piece;
  int piece_target_ms = 2000;
  db::RetryPolicy retry = db::RetryPolicy::FromEnvironment();
  // Where the pieces of a module read in pieces collect until it is whole
  // (empty: beside the destination, not kept across runs). A module whose
  // row publishes its hash goes on from what an interrupted pass left
  // there when its name, length, version, stamp and hash still match.
  std::string resume_folder;
  // The destination is a staging folder whose files the pass makes durable
  // before its swap: on Windows each one through the handle that wrote it
  // (`flush_each_file`), elsewhere all with one flush of the file system.
  bool staged = false;
  bool flush_each_file;
  // The interface thread asks the worker to stop (the program is ending).
  std::atomic<bool> stop{false};
  // The tests' stand-in for the real transfer of one module.
  ModuleTransfer transfer;
  // The bench measures what hashing costs by turning it off; the program
  // always hashes.
  bool hash_content = true;

  // Bytes per millisecond measured over the pieces so far (0: none yet).
  double rate_bytes_per_ms = 0;
  // Connections made anew after a loss (tests, the bench).
  int reconnects = 0;
};

// The transfers of a list into `cesta`, on the pass's worker. `done` runs
// on the interface thread once per module, in order, with the module's
// index and the files it wrote (none when its row was gone); the panel
// shows each module as it starts. Raises the first error, after which no
// later module is fetched; TransferStopped when the program is ending.
void PrenesModuly(TransferContext& ctx,
                  const std::vector<FetchItem>& items,
                  const std::string& cesta,
                  const std::function<void(size_t, std::vector<std::string>&)>& done);

// One module, as PrenesModuly transfers it: `soubor` into `cesta`, with the
// list's length `velikost` when known. Errors are raised; the result is
// always true. The files written are appended to `written`.
bool ProvedPrehraniModulu(TransferContext& ctx,
                          const std::string& soubor,
                          const std::string& cesta,
                          const std::string& datum_kompilace,
                          std::optional<int64_t> velikost = std::nullopt,
                          std::vector<std::string>* written = nullptr);

// The folder beside a client folder where the pieces of large modules
// collect ("reinstalaceKlient.part"), and its removal after a finished
// pass.
std::string ResumeFolder(const std::string& client_folder);
void RemoveResumeFolder(const std::string& client_folder);

}  // namespace dorvex
