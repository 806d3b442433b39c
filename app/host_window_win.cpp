// Win32 only. The host window on the window layer.
#include "app/host_window_win.h"

#include "base/font_cache_win.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/command_line.h"

namespace dorvex::win {

namespace {
constexpr wchar_t kClassName[] = L"TTfrm_Main";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// Design client size (96 DPI).
constexpr int kClientWidth = 598;
constexpr int kClientHeight = 283;

bool IsSelfOrChild(HWND host, HWND target) {
  return target && (target == host || IsChild(host, target));
}

bool IsForwardedToPanel(UINT msg) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      return true;
    default:
      return false;
  }
}
}  // namespace

void ShowError(const char* what) {
  CurrentUi().ShowMessage(what, "Dorvex", MsgIcon::kError, MsgButtons::kOk);
}

TTfrm_Main::TTfrm_Main(std::function<void()> spustit) : spustit_(std::move(spustit)) {}

TTfrm_Main::~TTfrm_Main() = default;

bool TTfrm_Main::Create(HWND owner) {
  const UINT dpi = DpiOf(owner);
  RECT r{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  CreateArgs args;
  args.class_name = kClassName;
  args.text = L"Spouštím Dorvex";
  args.style = kStyle;
  args.ex_style = kExStyle;
  args.width = r.right - r.left;
  args.height = r.bottom - r.top;
  args.parent = owner;
  if (!Window::Create(args))
    return false;
  SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(Fonts().Get({L"Tahoma", 11}, Dpi())),
               FALSE);
  // P_Center fills the client area and stays empty. It clips the panels
  // shown over it, or its painting would cover them.
  RECT client;
  GetClientRect(hwnd(), &client);
  p_center_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                              client.right, client.bottom, hwnd(), nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  WindowCenter();
  return true;
}

HWND TTfrm_Main::FrontPanel() const {
  for (HWND c = GetWindow(hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c != p_center_ && IsWindowVisible(c) && FromHandle(c))
      return c;
  }
  return nullptr;
}

void TTfrm_Main::FocusFirstControl() {
  if (last_focus_ && IsWindow(last_focus_) && IsChild(hwnd(), last_focus_) &&
      IsWindowVisible(last_focus_)) {
    SetFocus(last_focus_);
    return;
  }
  HWND first = GetNextDlgTabItem(hwnd(), nullptr, FALSE);
  // Without a control the host keeps the keys itself (Escape still closes).
  SetFocus(first ? first : hwnd());
}

LRESULT TTfrm_Main::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // What a control placed straight on the host says about itself goes to
  // the panel in front, which lays out the screen the control belongs to.
  if (IsForwardedToPanel(msg)) {
    HWND source = msg == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lp)->hwndFrom
                                   : reinterpret_cast<HWND>(lp);
    HWND panel = FrontPanel();
    if (panel && source && GetParent(source) == hwnd())
      return SendMessageW(panel, msg, wp, lp);
  }
  switch (msg) {
    case WM_SPUSTIT:
      RunGuarded();
      return 0;
    case WM_NEXTDLGCTL:
      // A plain window has no dialog manager: move the focus ourselves.
      if (LOWORD(lp)) {
        SetFocus(reinterpret_cast<HWND>(wp));
      } else {
        FocusNextTabItem(hwnd(), wp != 0);
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd(), focus))
          last_focus_ = focus;
        return 0;
      }
      // Back to the control that had the focus when the host was left.
      FocusFirstControl();
      return 0;
    case WM_SETFOCUS:
      FocusFirstControl();
      return 0;
    case WM_CLOSE:
      if (modal_) {
        if (modal_result_ == 0)
          modal_result_ = IDCANCEL;
        return 0;
      }
      DestroyWindow(hwnd());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return CallDefault(msg, wp, lp);
  }
}

void TTfrm_Main::RunGuarded() {
  try {
    spustit_();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TTfrm_Main::FormShow() {
  if (!FfirstShow)
    return;
  FfirstShow = false;
  const CommandLine& cl = ProcessCommandLine();
  if (cl.ParamCount() == 0) {
    RunGuarded();
  } else if (LowerAscii(cl.ParamStr(9)) == "0") {
    PostMessageW(hwnd(), WM_SPUSTIT, 0, 0);
  } else {
    RunGuarded();
  }
}

void TTfrm_Main::Show() {
  FormShow();
  if (hwnd() && !CurrentUi().Terminated()) {
    ShowWindow(hwnd(), SW_SHOW);
    UpdateWindow(hwnd());
  }
}

bool TTfrm_Main::PreTranslate(const MSG& msg) {
  if (!hwnd() || msg.message != WM_KEYDOWN || !IsSelfOrChild(hwnd(), msg.hwnd))
    return false;
  if (msg.wParam == VK_RETURN) {
    SendMessageW(hwnd(), WM_NEXTDLGCTL, 0, 0);
    return true;
  }
  if (msg.wParam == VK_ESCAPE) {
    modal_result_ = IDCANCEL;
    PostMessageW(hwnd(), WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

int TTfrm_Main::ShowModal() {
  modal_ = true;
  modal_result_ = 0;
  RunModalLoop(hwnd(), [this] { return modal_result_ != 0; });
  if (modal_result_ == 0)
    modal_result_ = IDCANCEL;
  modal_ = false;
  return modal_result_;
}

void TTfrm_Main::SetVisible(bool visible) {
  ShowWindow(hwnd(), visible ? SW_SHOW : SW_HIDE);
  if (visible)
    UpdateWindow(hwnd());
}

void TTfrm_Main::SetCaption(std::string_view caption) {
  SetWindowTextW(hwnd(), Widen(caption).c_str());
}

void TTfrm_Main::setWindowSize(int new_width, int new_height) {
  RECT r;
  GetWindowRect(hwnd(), &r);
  SetWindowPos(hwnd(), nullptr, 0, 0, new_width, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(hwnd(), nullptr, 0, 0, new_width, new_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TTfrm_Main::OuterSizeForClient(int client_width,
                                    int client_height,
                                    int& outer_width,
                                    int& outer_height) const {
  // Panels lay out their controls scaled by the DPI, so the host scales the
  // design size the same way.
  const int width = Px(client_width);
  const int height = Px(client_height);
  // The frame as the window has it: on a screen of another DPI than the
  // system's, the system draws it for that screen.
  RECT window, client;
  if (!IsIconic(hwnd()) && GetWindowRect(hwnd(), &window) && GetClientRect(hwnd(), &client)) {
    outer_width = width + (window.right - window.left) - client.right;
    outer_height = height + (window.bottom - window.top) - client.bottom;
    return;
  }
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  outer_width = r.right - r.left;
  outer_height = r.bottom - r.top;
}

void TTfrm_Main::WindowCenter() {
  RECT r;
  GetWindowRect(hwnd(), &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
  const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
  SetWindowPos(hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace dorvex::win
