// Win32 only: the installation dialog embedded in the host window.
#include <memory>
#include <stdexcept>

#include "base/files.h"
#include "base/path.h"
#include "common/host.h"
#include "install/install_dialog.h"
#include "install/install_dialog_win.h"
#include "install/shell.h"
#include "install/show_install_dialog.h"

namespace dorvex {

void ZobrazInstalacniDialog(InstallSession& session, Host& host) {
  std::unique_ptr<TFrm_SRV_PASSWORD>& dialog = InstallDialogInstance();
  InstallDialogViewInstance().reset();
  dialog =
      std::make_unique<TFrm_SRV_PASSWORD>(session, ProgramPath(), RealShell(), RealFileSystem());
  auto view = std::make_unique<InstallDialogWindow>(*dialog, host);
  if (!view->Create())
    throw std::runtime_error("Okno instalace klienta se nepodařilo vytvořit.");
  // Shown without waiting: the dialog works from the host's message loop.
  view->Embed();
  InstallDialogViewInstance() = std::move(view);
}

}  // namespace dorvex
