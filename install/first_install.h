// The first installation: every module straight into the chosen folder,
// the settings file, the shortcuts and the first start of the client.
#pragma once

#include <string>

namespace dorvex {

class Shell;
class TFrm_Data_Inst;
class TFrm_SRV_PASSWORD;

// The client's command line after a first installation: the program path
// unquoted, "/R", then server, user, password, database and settings-file
// path each in double quotes, then the folder unquoted. Everything but the
// password is trimmed; nothing is escaped.
std::string PrikazovaRadkaKlienta(const std::string& slozka, const TFrm_Data_Inst& data);

// Installs the client into the dialog's folder from the open connection of
// the data module: the update pass in first-installation mode, the
// settings-file path, the shortcuts and the start of the client. The pass
// holds the folder's pass lock (app/pass_lock.h), as a reinstallation
// does, and first repairs what an interrupted reinstallation left there.
// False, with the user told, when another pass held the folder longer than
// the wait: nothing was done. Errors of the pass and of the shortcut object
// are raised before any shortcut is made or the client is started.
bool IncDiskInstal(TFrm_Data_Inst& data, const TFrm_SRV_PASSWORD& dialog, Shell& shell);

}  // namespace dorvex
