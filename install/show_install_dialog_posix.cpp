// POSIX only: the installation dialog in the terminal host.
#include <memory>

#include "base/files.h"
#include "base/path.h"
#include "common/host.h"
#include "common/terminal_host.h"
#include "install/install_dialog.h"
#include "install/install_dialog_terminal.h"
#include "install/shell.h"
#include "install/show_install_dialog.h"

namespace dorvex {

void ZobrazInstalacniDialog(InstallSession& session, Host& host) {
  std::unique_ptr<TFrm_SRV_PASSWORD>& dialog = InstallDialogInstance();
  dialog =
      std::make_unique<TFrm_SRV_PASSWORD>(session, ProgramPath(), RealShell(), RealFileSystem());
  host.SetCaption("Dorvex");
  auto* terminal = dynamic_cast<TerminalHost*>(&host);
  if (!terminal)
    return;
  TerminalInstallDialog view(*dialog, terminal->in(), terminal->out(), terminal->interactive());
  view.Run();
}

}  // namespace dorvex
