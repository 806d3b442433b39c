#include "app/host_window_win.h"

#include "app/command_line.h"
#include "base/text.h"
#include "base/ui.h"

namespace dorvex::win {

namespace {
constexpr wchar_t kClassName[] = L"TTfrm_Main";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int kClientWidth = 598;
constexpr int kClientHeight = 283;

bool IsSelfOrChild(HWND host, HWND target) {
  return target && (target == host || IsChild(host, target));
}
}  // namespace

void ShowError(const char* what) {
  MessageBoxW(nullptr, Widen(what).c_str(), L"Dorvex", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

TTfrm_Main::TTfrm_Main(std::function<void()> spustit) : spustit_(std::move(spustit)) {}

TTfrm_Main::~TTfrm_Main() {
  if (hwnd_)
    DestroyWindow(hwnd_);
  if (font_)
    DeleteObject(font_);
}

bool TTfrm_Main::Create(HWND owner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);

  int w = 0, h = 0;
  OuterSizeForClient(kClientWidth, kClientHeight, w, h);
  hwnd_ = CreateWindowExW(kExStyle, kClassName, L"Spouštím Dorvex", kStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, w, h, owner, nullptr, wc.hInstance, this);
  if (!hwnd_)
    return false;
  font_ =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // P_Center fills the client area and stays empty.
  p_center_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, kClientWidth,
                              kClientHeight, hwnd_, nullptr, wc.hInstance, nullptr);
  WindowCenter();
  return true;
}

LRESULT CALLBACK TTfrm_Main::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TTfrm_Main* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<TTfrm_Main*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<TTfrm_Main*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  return self ? self->Handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT TTfrm_Main::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SPUSTIT:
      RunGuarded();
      return 0;
    case WM_NEXTDLGCTL: {
      // A plain window has no dialog manager: move the focus ourselves.
      HWND next = GetNextDlgTabItem(hwnd_, GetFocus(), wp != 0);
      if (next)
        SetFocus(next);
      return 0;
    }
    case WM_CLOSE:
      if (modal_) {
        if (modal_result_ == 0)
          modal_result_ = IDCANCEL;
        return 0;
      }
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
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
    PostMessageW(hwnd_, WM_SPUSTIT, 0, 0);
  } else {
    RunGuarded();
  }
}

void TTfrm_Main::Show() {
  FormShow();
  if (hwnd_ && !CurrentUi().Terminated()) {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
  }
}

bool TTfrm_Main::PreTranslate(const MSG& msg) {
  if (!hwnd_ || msg.message != WM_KEYDOWN || !IsSelfOrChild(hwnd_, msg.hwnd))
    return false;
  if (msg.wParam == VK_RETURN) {
    SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, 0);
    return true;
  }
  if (msg.wParam == VK_ESCAPE) {
    modal_result_ = IDCANCEL;
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

int TTfrm_Main::ShowModal() {
  modal_ = true;
  modal_result_ = 0;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner)
    EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  MSG msg;
  while (modal_result_ == 0) {
    const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r <= 0) {
      PostQuitMessage(0);
      if (modal_result_ == 0)
        modal_result_ = IDCANCEL;
      break;
    }
    if (PreTranslate(msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner)
    EnableWindow(owner, TRUE);
  ShowWindow(hwnd_, SW_HIDE);
  modal_ = false;
  return modal_result_;
}

void TTfrm_Main::SetCaption(std::string_view caption) {
  SetWindowTextW(hwnd_, Widen(caption).c_str());
}

void TTfrm_Main::setWindowSize(int new_width, int new_height) {
  RECT r;
  GetWindowRect(hwnd_, &r);
  SetWindowPos(hwnd_, nullptr, 0, 0, new_width, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(hwnd_, nullptr, 0, 0, new_width, new_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TTfrm_Main::OuterSizeForClient(int client_width,
                                    int client_height,
                                    int& outer_width,
                                    int& outer_height) const {
  RECT r{0, 0, client_width, client_height};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  outer_width = r.right - r.left;
  outer_height = r.bottom - r.top;
}

void TTfrm_Main::WindowCenter() {
  RECT r;
  GetWindowRect(hwnd_, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
  const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
  SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace dorvex::win
