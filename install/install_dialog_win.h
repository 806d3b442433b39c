// Win32 only. The installation dialog's window: a borderless panel of the
// window layer embedded in the host, with every control of the dialog as a
// real child window in its place and tab order. It only shows the model's
// state (`Refresh`) and forwards what the user does (`UserTyped`,
// `UserSelectedType`, `UserSetAutentifikace`, `Handle`); the model decides
// everything.
//
// Creation order is the tab order, and every label is created just before
// the control it names, so that a screen reader names the control by it.
#pragma once

#include <windows.h>

#include <array>
#include <memory>

#include "base/panel_win.h"
#include "base/scoped_handle_win.h"
#include "controls/k_edit_win.h"
#include "install/install_dialog.h"

namespace dorvex {

class Host;
class SearchFormWindow;

namespace install_dialog_win {
inline constexpr wchar_t kClass[] = L"TFrm_SRV_PASSWORD";
// Controls in the order of DialogControl, then the rest.
enum ControlId : int {
  kIdInstalationType = 1001,
  kIdServer,
  kIdAutentifikace,
  kIdUser,
  kIdPassword,
  kIdCestaTavou,
  kIdHlavniDatabaze,
  kIdProvestInstalaci,
  kIdUkoncitProgram,
  kIdOdkaz,
  kIdLogo,
  kIdFirstLabel = 1101,  // the labels, in the order of kLabelPlaces
};
inline int IdOf(DialogControl control) {
  return kIdInstalationType + static_cast<int>(control);
}
// Height of the five edits (the dialog fixes none; the bold 13-pixel font
// needs 16 and the edits are 24 apart).
inline constexpr int kEditHeight = 18;
// The light cyan of a focused edit (0x00BBGGRR).
inline constexpr uint32_t kColorOnFocus = 0x00FFFFCC;
inline constexpr COLORREF kLabelColor = RGB(0, 0, 128);  // navy
}  // namespace install_dialog_win

class InstallDialogWindow final : public win::Panel, public InstallDialogView {
 public:
  InstallDialogWindow(TFrm_SRV_PASSWORD& model, Host& host);
  ~InstallDialogWindow() override;
  InstallDialogWindow(const InstallDialogWindow&) = delete;
  InstallDialogWindow& operator=(const InstallDialogWindow&) = delete;

  // Creates the panel in the host with every control, attaches to the
  // model and shows its state. False when a window could not be made.
  bool Create();
  // Embeds the panel: the host sized to it and centred, the panel in front.
  void Embed();

  // InstallDialogView
  void Refresh(DialogControl control) override;
  dorvex::ModalResult ShowSearchForm(Tfrm_Instalace& form) override;
  void* NativeHandle() const override { return hwnd(); }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnCommand(int id, int code, HWND control) override;
  // The check box's caption and the buttons' icons follow the new DPI.
  void OnDpiChanged(UINT old_dpi, UINT new_dpi) override;

 private:
  // The buttons' icons at the panel's DPI.
  void LoadButtonIcons();
  controls::KEditWindow& EditWindow(DialogControl control);
  bool CreateEdit(DialogControl control, const std::u16string& text, char16_t password);
  void AddFieldLabel(size_t index);
  // Runs a model handler for a user action. While one runs (its message
  // boxes, the search form, the folder browser and the update pass all
  // pump messages), a further action is ignored: the model handles one at
  // a time.
  void Run(DialogEvent event);
  bool InFront() const;
  // The check box's caption left of the box: as wide as the dialog says,
  // or wider to the left when the caption needs it.
  void FitCheckBox();

  TFrm_SRV_PASSWORD& model_;
  Host& host_;
  HWND combo_ = nullptr;
  HWND check_ = nullptr;
  std::array<controls::KEditWindow, 5> edits_;
  std::unique_ptr<SearchFormWindow> search_form_;
  win::ScopedIcon icon_provest_;
  win::ScopedIcon icon_ukoncit_;
  bool busy_ = false;
  // True while the view itself writes the model's state into a control:
  // that is no user action.
  bool refreshing_ = false;
};

}  // namespace dorvex
