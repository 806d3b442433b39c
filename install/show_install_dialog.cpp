#include "install/show_install_dialog.h"

#include <memory>

#include "install/install_dialog.h"

namespace dorvex {

std::unique_ptr<TFrm_SRV_PASSWORD>& InstallDialogInstance() {
  static std::unique_ptr<TFrm_SRV_PASSWORD> dialog;
  return dialog;
}

std::unique_ptr<InstallDialogView>& InstallDialogViewInstance() {
  static std::unique_ptr<InstallDialogView> view;
  return view;
}

TFrm_SRV_PASSWORD* Frm_SRV_PASSWORD() {
  return InstallDialogInstance().get();
}

void ReleaseInstallDialog() {
  InstallDialogViewInstance().reset();
  InstallDialogInstance().reset();
}

}  // namespace dorvex
