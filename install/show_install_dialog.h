// Showing the installation dialog in the host window, as the run does when
// it is started without a mode (or with "p" or "v").
#pragma once

#include <memory>

namespace dorvex {

class Host;
class InstallDialogView;
class InstallSession;
class TFrm_SRV_PASSWORD;

// Creates the dialog and shows it in the host. The terminal host asks
// through it at once and returns when the user has installed or ended the
// program.
void ZobrazInstalacniDialog(InstallSession& session, Host& host);

// The dialog the run shows; none before it is shown. It lives, with the
// window that shows it, until ReleaseInstallDialog (program end).
TFrm_SRV_PASSWORD* Frm_SRV_PASSWORD();
void ReleaseInstallDialog();

// The holder behind Frm_SRV_PASSWORD(), for the platform files that create
// the dialog.
std::unique_ptr<TFrm_SRV_PASSWORD>& InstallDialogInstance();
// The view that shows the dialog for as long as the dialog lives; released
// first.
std::unique_ptr<InstallDialogView>& InstallDialogViewInstance();

}  // namespace dorvex
