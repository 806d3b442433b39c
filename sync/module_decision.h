// What the update pass does with one row of the module table, and why. The
// pass acts on it; `dorvex-store plan` prints it without changing anything.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "sync/module_identity.h"

namespace dorvex {

class FileSystem;
class ModuleFileNames;
class UpgradeOptOuts;

enum class ModuleAction {
  kKeep,         // the workstation's file is the server's
  kReplace,      // the file differs in version or compile stamp
  kNew,          // no file of that name on the workstation
  kPassedOver,   // not a file class the update handles
  kOptedOut,     // the settings file keeps this module (UPGRADE = 0)
  kNameRefused,  // the name is not one plain file name
};

struct ModuleDecision {
  ModuleAction action = ModuleAction::kKeep;
  // For kReplace: which property differs, with the workstation's value as
  // read ("" when it cannot be read).
  bool version_differs = false;
  bool stamp_differs = false;
  std::string local_version;
  std::string local_stamp;
  // For kNameRefused: why.
  std::string name_problem;
  // The module's file in the client folder ("" for a refused name).
  std::string target;

  bool Transfers() const {
    return action == ModuleAction::kReplace || action == ModuleAction::kNew;
  }
};

// The names of the rows decided so far in one pass: a later row with the
// same name in another letter case names the same file and is refused (a
// server with a case-insensitive collation would also hand both rows the
// first one's content).
using SeenModuleNames = std::unordered_set<std::string>;

// Decides for one row: `soubor` as the server names it, `verze` and
// `datum` already trimmed ("" = not compared); its file is found in
// `client_folder` through `names`. `opt_outs` may be null (no settings
// file); `seen` collects the names of the pass. `read_ahead`, when given,
// is what ReadIdentitiesAhead read of the file of exactly the server's
// spelling, and that file is not opened again.
ModuleDecision DecideModule(FileSystem& files,
                            ModuleFileNames& names,
                            const std::string& client_folder,
                            const std::string& soubor,
                            const std::string& verze,
                            const std::string& datum,
                            const UpgradeOptOuts* opt_outs,
                            SeenModuleNames& seen,
                            const IdentitaModulu* read_ahead = nullptr);

// One row whose file may be read ahead: the name as the server gives it,
// and whether its stamp and its version are compared.
struct IdentityRequest {
  std::string soubor;
  bool stamp = false;
  bool version = false;
};

// The identity of each row's file under exactly the server's spelling, as
// DecideModule would read it, for a pass that reads part of a long list on
// a second thread while it decides the rest: an unchanged pass is mostly
// opening files, and two threads open them side by side. Only a file the
// pass would open is read (a plain name of a class the update handles);
// the other rows stay empty.
std::vector<std::optional<IdentitaModulu>> ReadIdentitiesAhead(
    const std::string& client_folder,
    std::span<const IdentityRequest> rows);

}  // namespace dorvex
