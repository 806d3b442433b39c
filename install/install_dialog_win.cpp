// Win32 only. The installation dialog's window on the window layer.
#include "install/install_dialog_win.h"

#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/ui.h"
#include "common/host.h"
#include "install/database_search_win.h"
#include "install/install_images.h"
#include "install/installation_types.h"

namespace dorvex {

using controls::KEditWindow;
using controls::TKEdit;
using namespace install_dialog;
using namespace install_dialog_win;

namespace {

// Posted to the panel when the folder field has been left: the model's
// handler (which may ask) runs once the focus change is over.
constexpr UINT kDeferredEvent = WM_APP + 0x4C0;

constexpr int kComboListHeight = 120;
constexpr int kCheckBoxHeight = 17;
constexpr int kLinkHeight = 14;

std::wstring W(const std::u16string& s) {
  return std::wstring(s.begin(), s.end());
}
std::u16string U16(const std::wstring& s) {
  return std::u16string(s.begin(), s.end());
}

std::wstring WindowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(got));
  return text;
}

// The size of `text` in the control's font.
SIZE TextSize(HWND control, const std::wstring& text) {
  SIZE size{};
  win::ScopedGetDc dc(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  win::ScopedSelectObject select(dc.Get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

const ControlPlace& PlaceOf(DialogControl control) {
  for (const ControlPlace& p : kControlPlaces) {
    if (p.control == control)
      return p;
  }
  throw std::logic_error("no place for the control");
}

// The address as the link shows it: without the scheme and the final
// slash.
std::wstring ShownAddress(std::wstring address) {
  for (const wchar_t* scheme : {L"https://", L"http://"}) {
    if (address.rfind(scheme, 0) == 0) {
      address.erase(0, wcslen(scheme));
      break;
    }
  }
  if (!address.empty() && address.back() == L'/')
    address.pop_back();
  return address;
}

// The edits in the order of edits_.
constexpr DialogControl kEdits[] = {DialogControl::kServer, DialogControl::kUser,
                                    DialogControl::kPassword, DialogControl::kCestaTavou,
                                    DialogControl::kHlavniDatabaze};

controls::TColor ToTColor(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace

InstallDialogWindow::InstallDialogWindow(TFrm_SRV_PASSWORD& model, Host& host)
    : model_(model), host_(host) {}

InstallDialogWindow::~InstallDialogWindow() {
  model_.SetView(nullptr);
}

KEditWindow& InstallDialogWindow::EditWindow(DialogControl control) {
  for (size_t i = 0; i < edits_.size(); ++i) {
    if (kEdits[i] == control)
      return edits_[i];
  }
  throw std::logic_error("the control is not an edit");
}

void InstallDialogWindow::AddFieldLabel(size_t index) {
  const LabelPlace& l = kLabelPlaces[index];
  HWND label = AddLabel({kIdFirstLabel + static_cast<int>(index),
                         {l.left, l.top, 0, 0},
                         Widen(l.text),
                         Font({L"MS Sans Serif", 13, true})},
                        true);
  SetTextColor(label, kLabelColor);
}

bool InstallDialogWindow::CreateEdit(DialogControl control,
                                     const std::u16string& text,
                                     char16_t password) {
  const ControlPlace& p = PlaceOf(control);
  KEditWindow& w = EditWindow(control);
  if (!w.Create({hwnd(), IdOf(control), {p.left, p.top, p.width, kEditHeight}, text, password}))
    return false;
  TKEdit& e = w.Edit();
  e.SetFont({u"MS Sans Serif", 13, true});
  e.SetAutoSelect(true);
  e.CaseMode = controls::TCaseMode::cmNormal;
  e.SetCursorEndField(controls::TCursorEndField::cfEnd);
  e.ColorOnFocus = kColorOnFocus;
  e.ColorOnFocusActive = true;
  e.ColorOnDisabled = controls::clBtnFace;
  e.SetRequired(false);
  e.SetKeyLikeTab({true, true});
  e.SetButtonCaption(u"\u00B7\u00B7");
  e.SetButtonWidth(15);
  e.ButtonShortCut = 0;
  e.OnChange = [this, control](TKEdit& sender) {
    if (!refreshing_)
      model_.UserTyped(control, Narrow(W(sender.Text())));
  };
  if (control == DialogControl::kCestaTavou) {
    e.OnClickButton = [this](TKEdit&) { Run(DialogEvent::kCestaTavouButton); };
    e.OnExit = [this](TKEdit&) {
      PostMessageW(hwnd(), kDeferredEvent, static_cast<WPARAM>(DialogEvent::kCestaTavouExit), 0);
    };
  } else if (control == DialogControl::kHlavniDatabaze) {
    e.OnClickButton = [this](TKEdit&) { Run(DialogEvent::kHlavniDatabazeButton); };
  }
  e.Loaded();
  return true;
}

bool InstallDialogWindow::Create() {
  HWND host = static_cast<HWND>(host_.NativeHandle());
  if (!CreatePanel({host, kClass, Widen(kCaption), kClientWidth, kClientHeight}))
    return false;
  // The dialog's own font: "MS Sans Serif" 8 points.
  const HFONT font = Font({L"MS Sans Serif", 11, false});

  AddFieldLabel(0);  // "Instalace klienta" names the installation type
  const ControlPlace& type = PlaceOf(DialogControl::kInstalationType);
  std::vector<std::wstring> items;
  for (const char* item : kInstalationTypes)
    items.push_back(Widen(item));
  combo_ = AddEditableComboBox({kIdInstalationType,
                                {type.left, type.top, type.width, kComboListHeight},
                                Widen(model_.cxCB_InstalationType().text),
                                font},
                               items, nullptr);

  AddFieldLabel(1);
  bool ok = combo_ && CreateEdit(DialogControl::kServer, u"", 0);

  AddFieldLabel(2);
  const ControlPlace& check = PlaceOf(DialogControl::kAutentifikace);
  check_ = AddCheckBox({kIdAutentifikace,
                        {check.left, check.top, check.width, kCheckBoxHeight},
                        Widen(kAutentifikace),
                        font},
                       true, nullptr);
  ok = ok && check_;
  FitCheckBox();

  AddFieldLabel(3);
  ok = ok && CreateEdit(DialogControl::kUser, u"", 0);
  AddFieldLabel(4);
  ok = ok && CreateEdit(DialogControl::kPassword, u"", u'*');
  AddFieldLabel(5);
  ok = ok && CreateEdit(DialogControl::kCestaTavou, u"", 0);
  AddFieldLabel(6);
  ok = ok && CreateEdit(DialogControl::kHlavniDatabaze, u"", 0);
  if (!ok)
    return false;

  const HINSTANCE module = GetModuleHandleW(nullptr);
  for (const ButtonPlace& b : kButtonPlaces) {
    const DialogEvent event = b.event;
    const int id =
        event == DialogEvent::kProvestInstalaci ? kIdProvestInstalaci : kIdUkoncitProgram;
    if (!AddButton({id, {b.left, b.top, b.width, b.height}, Widen(b.caption), font},
                   [this, event] { Run(event); }))
      return false;
  }
  LoadButtonIcons();

  // The link before the logo it sits on: above it, and the logo, which
  // clips its siblings, does not paint over it.
  const std::wstring address = ShownAddress(Widen(TFrm_SRV_PASSWORD::LinkTarget()));
  AddLinkLabel({kIdOdkaz, {kLinkPlace[0], kLinkPlace[1], 0, kLinkHeight}, address, font},
               [this] { Run(DialogEvent::kOdkaz); });
  const HBITMAP logo = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(IDB_INSTALL_LOGO),
                                                       IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  AddPicture({kIdLogo,
              {kLogoPlace[0], kLogoPlace[1], kLogoPlace[2], kLogoPlace[3]},
              L"Logo Tavo",
              nullptr,
              WS_CLIPSIBLINGS},
             logo);

  model_.SetView(this);
  for (DialogControl c :
       {DialogControl::kInstalationType, DialogControl::kServer, DialogControl::kAutentifikace,
        DialogControl::kUser, DialogControl::kPassword, DialogControl::kCestaTavou,
        DialogControl::kHlavniDatabaze})
    Refresh(c);
  return true;
}

void InstallDialogWindow::LoadButtonIcons() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  const int size = Px(16);
  auto load = [&](int resource, win::ScopedIcon& icon, int button) {
    // The button lets go of the old icon before it is destroyed.
    win::ScopedIcon loaded(static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    SendMessageW(GetDlgItem(hwnd(), button), BM_SETIMAGE, IMAGE_ICON,
                 reinterpret_cast<LPARAM>(loaded.Get()));
    icon = std::move(loaded);
  };
  load(IDI_PROVEST_INSTALACI, icon_provest_, kIdProvestInstalaci);
  load(IDI_UKONCIT_PROGRAM, icon_ukoncit_, kIdUkoncitProgram);
}

void InstallDialogWindow::OnDpiChanged(UINT old_dpi, UINT new_dpi) {
  Panel::OnDpiChanged(old_dpi, new_dpi);
  FitCheckBox();
  LoadButtonIcons();
}

void InstallDialogWindow::FitCheckBox() {
  if (!check_)
    return;
  const SIZE text = TextSize(check_, WindowText(check_));
  const int needed = text.cx + GetSystemMetrics(SM_CXMENUCHECK) + Px(8);
  RECT r;
  GetWindowRect(check_, &r);
  MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
  if (needed <= r.right - r.left)
    return;
  // The box stays at the right edge of the edits; the caption grows to
  // the left, over free space.
  SetWindowPos(check_, nullptr, r.right - needed, r.top, needed, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void InstallDialogWindow::Embed() {
  int width = 0, height = 0;
  host_.OuterSizeForClient(DesignWidth(), DesignHeight(), width, height);
  host_.setWindowSize(width, height);
  host_.WindowCenter();
  host_.SetCaption("Dorvex");
  ShowInFront();
}

bool InstallDialogWindow::InFront() const {
  HWND host = GetParent(hwnd());
  for (HWND c = GetWindow(host, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsWindowVisible(c) && Window::FromHandle(c))
      return c == hwnd();
  }
  return false;
}

void InstallDialogWindow::Refresh(DialogControl control) {
  if (!hwnd())
    return;
  refreshing_ = true;
  switch (control) {
    case DialogControl::kInstalationType: {
      const ComboState& s = model_.cxCB_InstalationType();
      if (s.index >= 0) {
        if (SendMessageW(combo_, CB_GETCURSEL, 0, 0) != s.index ||
            WindowText(combo_) != Widen(s.text))
          SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(s.index), 0);
      } else if (WindowText(combo_) != Widen(s.text)) {
        SetWindowTextW(combo_, Widen(s.text).c_str());
      }
      break;
    }
    case DialogControl::kAutentifikace:
      SendMessageW(check_, BM_SETCHECK, model_.Ch_Autentifikace() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    default: {
      const EditState& s = model_.Edit(control);
      KEditWindow& w = EditWindow(control);
      w.SetText(U16(Widen(s.text)));
      w.SetEnabled(s.enabled);
      w.SetReadOnly(s.read_only);
      // The model's background is the unfocused one: a focused field (the
      // folder browser or the discovery has just filled it) keeps its focus
      // colour until the user leaves it.
      w.Edit().SetUnfocusedColor(s.background == EditBackground::kGrey ? ToTColor(kGreyEditRgb)
                                                                       : controls::clWindow);
      break;
    }
  }
  refreshing_ = false;
}

dorvex::ModalResult InstallDialogWindow::ShowSearchForm(Tfrm_Instalace& form) {
  if (!search_form_) {
    auto created = std::make_unique<SearchFormWindow>();
    if (!created->Create(GetAncestor(hwnd(), GA_ROOT)))
      throw std::runtime_error("Okno vyhledání databáze se nepodařilo vytvořit.");
    search_form_ = std::move(created);
  }
  return search_form_->ShowFor(form);
}

void InstallDialogWindow::Run(DialogEvent event) {
  if (busy_)
    return;
  const HWND focus = GetFocus();
  busy_ = true;
  model_.Handle(event);
  busy_ = false;
  if (!hwnd() || CurrentUi().Terminated())
    return;
  // A failed installation leaves the progress panel in front of the
  // dialog: the dialog comes back, so that the user can go on.
  if (event == DialogEvent::kProvestInstalaci && !InFront())
    Embed();
  // A window the handler showed (the folder browser, a message box shown
  // while no window of ours was up) may, closed, leave no window of ours
  // active and the keyboard nowhere. The user goes on where he was.
  if (!GetFocus() && focus && IsWindow(focus) && IsWindowVisible(focus) && IsChild(hwnd(), focus)) {
    SetForegroundWindow(GetAncestor(hwnd(), GA_ROOT));
    SetFocus(focus);
  }
}

void InstallDialogWindow::OnCommand(int id, int code, HWND control) {
  if (id == kIdInstalationType) {
    if (refreshing_)
      return;
    if (code == CBN_SELCHANGE) {
      model_.UserSelectedType(static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0)));
    } else if (code == CBN_EDITCHANGE) {
      model_.UserTyped(DialogControl::kInstalationType, Narrow(WindowText(combo_)));
    }
    return;
  }
  if (id == kIdAutentifikace) {
    if (code != BN_CLICKED || refreshing_)
      return;
    if (busy_) {
      Refresh(DialogControl::kAutentifikace);  // the box shows the model's state
      return;
    }
    model_.UserSetAutentifikace(SendMessageW(check_, BM_GETCHECK, 0, 0) == BST_CHECKED);
    return;
  }
  Panel::OnCommand(id, code, control);
}

LRESULT InstallDialogWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kDeferredEvent) {
    Run(static_cast<DialogEvent>(wp));
    return 0;
  }
  return Panel::WndProc(msg, wp, lp);
}

}  // namespace dorvex
