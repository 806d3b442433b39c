// Win32 only: the installation dialog in the host window.
#include "app/host.h"
#include "install/show_install_dialog.h"

namespace dorvex {

void ZobrazInstalacniDialog(TFrm_Data_Inst&, Host& host) {
  // The dialog's window is not built yet: the host shows itself empty,
  // titled as it will be with the dialog in it.
  host.SetCaption("Dorvex");
}

}  // namespace dorvex
