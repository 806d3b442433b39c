#include "install/first_install.h"

#include <stdexcept>

#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/client_facts.h"
#include "common/event_log.h"
#include "common/pass_lock.h"
#include "install/install_session.h"
#include "install/installation_types.h"
#include "install/shell.h"
#include "install/shortcuts.h"
#include "procctl/process_launch.h"
#include "sync/swap.h"

namespace dorvex {

std::string PrikazovaRadkaKlienta(const std::string& slozka,
                                  const db::ConnectionSettings& login,
                                  const std::string& cesta_ini) {
  const auto quoted = [](const std::string& value) { return CommandLineArgument(value, true); };
  return CommandLineProgram(AppendToFolder(slozka, client::kExePathName)) + " /R " +
         quoted(Trim(login.server)) + " " + quoted(Trim(login.user)) + " " +
         quoted(login.password) + " " + quoted(Trim(login.database)) + " " +
         quoted(Trim(cesta_ini)) + " " + CommandLineArgument(slozka);
}

RunExit IncDiskInstal(InstallSession& session,
                      const db::ConnectionSettings& login,
                      const std::string& cesta_tavou,
                      EditionFlags edition,
                      Shell& shell) {
  const CommandLine& cl = session.ProgramCommandLine();
  std::string rezim;
  if (cl.ParamCount() >= 1) {
    ZapisDoLogu("Začátek samotné reinstalace");
    rezim = LowerAscii(cl.ParamStr(1));
  }
  session.SetEdition(edition.liro, edition.dunor);
  // The client is started from another folder, and the shortcuts are
  // opened from anywhere: everything names the folder in full.
  const std::string slozka = UplnaCestaSlozky(cesta_tavou);
  // A folder that the client's command line cannot carry is refused before
  // any module is written.
  (void)CommandLineArgument(slozka);

  // The folder may be one that a reinstallation is working in, or one that
  // an interrupted reinstallation left half swapped: this pass waits for
  // the other one as a reinstallation does, and repairs before it writes.
  PassLock lock;
  if (ZamkniSlozkuKlienta(lock, slozka) == PassLock::Result::kBusy) {
    const std::string text = SlozkaJeObsazena(slozka);
    ZapisDoLogu(text);
    CurrentUi().ShowMessage(text, "Dorvex", MsgIcon::kWarning, MsgButtons::kOk);
    return RunExit::kFolderBusy;
  }
  FileSystem& files = RealFileSystem();
  ObnovPrerusenouVymenu(files, slozka);

  session.UpdateModules(slozka);

  // The pass ends quietly when the module list cannot be read, and a table
  // without the client installs none: shortcuts to a missing program and a
  // start that must fail would only hide that.
  const std::string exe = AppendToFolder(slozka, client::kExePathName);
  if (!files.FileExists(ExistingNameIgnoringCase(exe))) {
    throw std::runtime_error("Klient nebyl nainstalován: v adresáři " + slozka +
                             " po instalaci chybí program " + client::kExePathName +
                             ". Podrobnosti jsou v protokolu programu.");
  }

  // Started with "p" or "v", nothing has named the settings file, and the
  // client gets it empty.
  if (IsBlank(rezim)) {
    session.SetSettingsPath(
        ExistingNameIgnoringCase(AppendToFolder(slozka, client::kSettingsFileForClient)));
  }

  // The folder is whole: the shortcuts and the desktop question need not
  // hold up a reinstallation waiting for it.
  lock.Release();

  VytvorZastupce(shell, exe, kPopisZastupce, kCsidlPrograms, edition.liro, edition.dunor);
  const LaunchResult started =
      session.StartProcess(exe, PrikazovaRadkaKlienta(slozka, login, session.SettingsPath()));
  if (!started.Started()) {
    OhlasNespusteni(exe, started);
    return RunExit::kClientNotStarted;
  }
  return RunExit::kDone;
}

}  // namespace dorvex
