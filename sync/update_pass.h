// The update pass: walks the module table once, transfers every module
// that differs from the workstation's file, and puts the new files in
// place (a first installation writes them straight into the client folder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/signature.h"
#include "common/run_exit.h"
#include "db/connection.h"
#include "db/module_store.h"
#include "sync/module_transfer.h"

namespace dorvex {

class Host;
class TFrm_Reinstalace;
class ProgressPanelView;
namespace db {
class DataConnection;
}

// What a pass is asked to do.
struct UpdateRequest {
  std::string client_folder;  // empty: the current folder
  std::string settings_path;  // the client's settings file; empty: none
  std::string table = store::kDefaultModuleTable;
  // A first installation writes straight into the client folder and makes
  // the settings file from the login; a reinstallation stages and swaps.
  bool first_install = false;
  db::ConnectionSettings login;
  // A public key the workstation pins: only rows validly signed with it,
  // and never an older publication of a module than the one accepted last,
  // are fetched. None: rows are taken as they are.
  std::optional<PublicKey> pinned_key;
};

// How a pass ended, beyond its effects on the client folder.
struct UpdateReport {
  int refused_rows = 0;  // module names refused (not one plain file name)
  int transferred = 0;   // modules fetched from the server
  bool gave_up = false;  // the user answered No at a locked file, or the
                         // program is ending: nothing was swapped
  // The client is started again after the pass unless the user gave up.
  bool restart_wanted() const { return !gave_up; }
};

struct UpdatePassContext {
  db::DataConnection& connection;
  Host& host;
  FileSystem& files = RealFileSystem();
  Clock& clock = SystemClock();
  // Empty: the real transfer from the connection.
  ModuleTransfer transfer;
  // Tests and the bench set the transfers' sizes and retries here.
  std::function<void(TransferContext&)> tune_transfer;
  // Empty: the platform's view of the progress panel in the host.
  std::function<std::unique_ptr<ProgressPanelView>(Host&)> make_view;
  // The progress panel draws at most once in this many milliseconds
  // (0: at every change).
  int panel_repaint_ms = 100;
};

// The pass. Raises an error (std::runtime_error, FileError, db errors)
// that ends the pass when the module list cannot be read, the staging
// folder cannot be prepared, a transfer fails or the swap cannot be made
// safe; the client folder is then as it was.
UpdateReport AktualizujModuly(UpdatePassContext& ctx, const UpdateRequest& request);

// The progress panel of the pass; it stays in the host after the pass.
TFrm_Reinstalace* Frm_Reinstalace();
// Frees the panel (the host is going away, or a test is done with it).
void ReleaseProgressPanel();

// How a run that a failure of its pass ended exits: modules that were not
// what was published (8), a server that stayed out of reach after every
// retry (9), anything else (4).
RunExit PassFailureExit(const std::exception& e);

// Deletes the files of a folder matching a mask (see FileAttr for
// `atributy`); true when the value was accepted and something was found.
bool SmazSoubory(FileSystem& files,
                 const std::string& adresar,
                 const std::string& maska,
                 int atributy);

}  // namespace dorvex
