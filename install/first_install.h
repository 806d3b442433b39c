// The first installation: every module straight into the chosen folder,
// the settings file, the shortcuts and the first start of the client.
#pragma once

#include <string>

#include "common/run_exit.h"
#include "db/connection.h"
#include "install/installation_types.h"

namespace dorvex {

class InstallSession;
class Shell;

// The client's command line after a first installation: the program path,
// "/R", then server, user, password, database and settings-file path, each
// in double quotes, then the folder. The program path and the folder are
// quoted where the client would otherwise split them, and every value is
// written so that the client's own splitting gives it back whole
// (CommandLineArgument). Everything but the password and the folder is
// trimmed. `slozka` is the folder as UplnaCestaSlozky gives it.
std::string PrikazovaRadkaKlienta(const std::string& slozka,
                                  const db::ConnectionSettings& login,
                                  const std::string& cesta_ini);

// Installs the client into the folder the dialog shows (made absolute by
// UplnaCestaSlozky) from the session's open connection, logged in with
// `login`: the update
// pass in first-installation mode, the settings-file path, the shortcuts
// and the start of the client. The pass holds the folder's pass lock
// (common/pass_lock.h), as a reinstallation does, and first repairs what an
// interrupted reinstallation left there. The result is how the
// installation ended: kDone; kFolderBusy, with the user told, when another
// pass held the folder longer than the wait (nothing was done); or
// kClientNotStarted when everything is in place but the client could not
// be started (reported by OhlasNespusteni). Errors of the pass and of the
// shortcut object are raised before any shortcut is made or the client is
// started.
RunExit IncDiskInstal(InstallSession& session,
                      const db::ConnectionSettings& login,
                      const std::string& cesta_tavou,
                      EditionFlags edition,
                      Shell& shell);

}  // namespace dorvex
