// Win32 only: the view of the closing notice, a borderless child window of
// the host holding the label and the three push buttons. Button presses go
// back to the model, which sets the host's modal result.
#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "app/host.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "procctl/closing_notice.h"

namespace dorvex {

namespace {

constexpr UINT_PTR kTabSubclassId = 1;

// Per-monitor DPI of the window when the system can tell, else the
// screen's.
UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi && hwnd) {
    if (const UINT dpi = get_dpi(hwnd))
      return dpi;
  }
  win::ScopedGetDc dc(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int ButtonId(const TFrm_Compile& panel, const NoticeButton* b) {
  if (b == &panel.bUkoncitTavo)
    return kIdbUkoncitTavo;
  if (b == &panel.bUkoncitProgram)
    return kIdbUkoncitProgram;
  return kIdbPokracovat;
}

// A plain child window has no dialog manager: Tab on a button asks the host
// to move the focus in tab order (the host handles WM_NEXTDLGCTL).
LRESULT CALLBACK TabToNext(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR) {
  if (msg == WM_NCDESTROY)
    RemoveWindowSubclass(hwnd, TabToNext, id);
  if (msg == WM_KEYDOWN && wp == VK_TAB) {
    const bool back = GetKeyState(VK_SHIFT) < 0;
    SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_NEXTDLGCTL, back ? 1 : 0, 0);
    return 0;
  }
  if (msg == WM_CHAR && wp == L'\t')
    return 0;
  return DefSubclassProc(hwnd, msg, wp, lp);
}

class Win32NoticeView final : public ClosingNoticeView {
 public:
  explicit Win32NoticeView(HWND parent) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    RegisterNoticeClass(inst);
    dpi_ = WindowDpi(parent);
    const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kNoticeWindowClass,
                            Widen(TFrm_Compile::kCaption).c_str(), style, 0, 0,
                            Px(TFrm_Compile::kClientWidth), Px(TFrm_Compile::kClientHeight), parent,
                            nullptr, inst, this);
    if (!hwnd_)
      throw std::runtime_error("CreateWindowExW (closing notice) failed");
    label_font_ = MakeFont(34);
    button_font_ = MakeFont(11);
  }

  ~Win32NoticeView() override {
    if (IsWindow(hwnd_)) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  void Show(TFrm_Compile& panel) override {
    panel_ = &panel;
    Sync(panel);
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, Px(TFrm_Compile::kClientWidth),
                 Px(TFrm_Compile::kClientHeight), SWP_SHOWWINDOW);
  }

  void Update(const TFrm_Compile& panel) override {
    if (Sync(panel))
      InvalidateRect(hwnd_, nullptr, TRUE);
  }

  void Repaint(const TFrm_Compile& panel) override {
    Sync(panel);
    RedrawWindow(hwnd_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  static void RegisterNoticeClass(HINSTANCE inst) {
    static bool registered = false;
    if (registered)
      return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = NoticeProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kNoticeWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      throw std::runtime_error("RegisterClassExW (closing notice) failed");
    registered = true;
  }

  static LRESULT CALLBACK NoticeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* self =
          static_cast<Win32NoticeView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32NoticeView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && self && self->panel_) {
      self->Pressed(LOWORD(wp));
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  void Pressed(int id) {
    for (NoticeButton* b : panel_->Buttons()) {
      if (ButtonId(*panel_, b) == id && b->Visible())
        b->Click();
    }
  }

  int Px(int logical) const { return MulDiv(logical, static_cast<int>(dpi_), 96); }

  win::ScopedFont MakeFont(int height) const {
    return win::ScopedFont(CreateFontW(
        -Px(height), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, EASTEUROPE_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif"));
  }

  // The label and the buttons, from the model's design values. Children are
  // stacked in the order they are created, first on top, and the tab order
  // follows the stacking: the buttons in their tab order, then the label,
  // which fills the panel beneath them.
  void CreateControls(const TFrm_Compile& panel) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    for (const NoticeButton* b : panel.Buttons()) {
      HWND button = CreateWindowExW(
          0, L"BUTTON", Widen(b->Caption()).c_str(),
          WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON, Px(b->Left()),
          Px(NoticeButton::kTop), Px(NoticeButton::kWidth), Px(NoticeButton::kHeight), hwnd_,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(ButtonId(panel, b))), inst, nullptr);
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(button_font_.Get()), FALSE);
      SetWindowSubclass(button, TabToNext, kTabSubclassId, 0);
    }
    HWND label = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_CENTER | SS_NOPREFIX, 0, 0,
        Px(TFrm_Compile::kClientWidth), Px(TFrm_Compile::kClientHeight), hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdL_Compile)), inst, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(label_font_.Get()), FALSE);
    controls_created_ = true;
  }

  // Copies the model's state into the controls; true when anything changed.
  bool Sync(const TFrm_Compile& panel) {
    if (!controls_created_)
      CreateControls(panel);
    bool changed = false;
    HWND label = GetDlgItem(hwnd_, kIdL_Compile);
    const std::wstring text = Widen(panel.L_Compile.Caption());
    wchar_t current[256];
    const int n = GetWindowTextW(label, current, 256);
    if (text != std::wstring_view(current, static_cast<size_t>(n > 0 ? n : 0))) {
      SetWindowTextW(label, text.c_str());
      changed = true;
    }
    for (const NoticeButton* b : panel.Buttons()) {
      HWND button = GetDlgItem(hwnd_, ButtonId(panel, b));
      if (((GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) != 0) != b->Visible()) {
        ShowWindow(button, b->Visible() ? SW_SHOWNA : SW_HIDE);
        changed = true;
      }
    }
    return changed;
  }

  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  TFrm_Compile* panel_ = nullptr;
  bool controls_created_ = false;
  win::ScopedFont label_font_;
  win::ScopedFont button_font_;
};

}  // namespace

std::unique_ptr<ClosingNoticeView> CreateClosingNoticeView(Host& host) {
  return std::make_unique<Win32NoticeView>(static_cast<HWND>(host.NativeHandle()));
}

}  // namespace dorvex
