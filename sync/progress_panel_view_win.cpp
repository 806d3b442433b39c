// The Win32 view of the progress panel: a borderless child window of the
// host with static labels and a common-controls progress bar.
#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <string>

#include "app/host.h"
#include "base/text.h"
#include "sync/progress_panel.h"

namespace dorvex {

namespace {

struct LabelLayout {
  int id;
  int left, top;
  bool large;  // 19 px font, else 13 px
  PanelLabel TFrm_Reinstalace::*label;
};

constexpr LabelLayout kLabels[] = {
    {kIdL_Sablona, 10, 3, true, &TFrm_Reinstalace::L_Sablona},
    {kIdL_Soubor, 218, 3, true, &TFrm_Reinstalace::L_Soubor},
    {kIdL_Verze, 418, 8, false, &TFrm_Reinstalace::L_Verze},
    {kIdLabel1, 10, 33, false, &TFrm_Reinstalace::Label1},
    {kIdL_Velikost, 108, 33, false, &TFrm_Reinstalace::L_Velikost},
    {kIdLabel2, 10, 55, false, &TFrm_Reinstalace::Label2},
    {kIdL_Rychlost, 71, 55, false, &TFrm_Reinstalace::L_Rychlost},
};

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLORSTATIC) {
    HDC dc = reinterpret_cast<HDC>(wp);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterPanelClass(HINSTANCE inst) {
  static bool registered = false;
  if (registered)
    return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PanelProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kPanelWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW failed");
  }
  registered = true;
}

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
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

class Win32PanelView final : public ProgressPanelView {
 public:
  explicit Win32PanelView(HWND parent) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    RegisterPanelClass(inst);
    dpi_ = WindowDpi(parent);
    const DWORD style = parent ? WS_CHILD | WS_CLIPSIBLINGS : WS_POPUP;
    hwnd_ =
        CreateWindowExW(0, kPanelWindowClass, Widen(TFrm_Reinstalace::kCaption).c_str(), style, 0,
                        0, Px(kPanelWidth), Px(kPanelHeight), parent, nullptr, inst, nullptr);
    if (!hwnd_)
      throw std::runtime_error("CreateWindowExW (progress panel) failed");
    large_font_ = MakeFont(19);
    small_font_ = MakeFont(13);
    for (const LabelLayout& l : kLabels) {
      HWND label = CreateWindowExW(
          0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, Px(l.left), Px(l.top),
          0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(l.id)), inst, nullptr);
      SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(l.large ? large_font_ : small_font_),
                   FALSE);
    }
    HWND bar = CreateWindowExW(
        0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, Px(8), Px(80), Px(601), Px(17), hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdPrgC)), inst, nullptr);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  }

  ~Win32PanelView() override {
    if (IsWindow(hwnd_))
      DestroyWindow(hwnd_);
    DeleteObject(large_font_);
    DeleteObject(small_font_);
  }

  void Show(const TFrm_Reinstalace& panel) override {
    Sync(panel);
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, Px(kPanelWidth), Px(kPanelHeight), SWP_SHOWWINDOW);
  }

  void Update(const TFrm_Reinstalace& panel) override {
    if (Sync(panel))
      InvalidateRect(hwnd_, nullptr, TRUE);
  }

  void Repaint(const TFrm_Reinstalace& panel) override {
    Sync(panel);
    RedrawWindow(hwnd_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  int Px(int logical) const { return MulDiv(logical, static_cast<int>(dpi_), 96); }

  HFONT MakeFont(int height) const {
    return CreateFontW(-Px(height), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, EASTEUROPE_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Arial");
  }

  // Copies the model's texts into the controls; true when anything changed.
  bool Sync(const TFrm_Reinstalace& panel) {
    bool changed = false;
    for (const LabelLayout& l : kLabels) {
      HWND label = GetDlgItem(hwnd_, l.id);
      const std::wstring text = Widen((panel.*l.label).Caption());
      wchar_t current[512];
      const int n = GetWindowTextW(label, current, 512);
      if (text == std::wstring_view(current, static_cast<size_t>(n)))
        continue;
      SetWindowTextW(label, text.c_str());
      FitToText(label, text, l.large ? large_font_ : small_font_);
      changed = true;
    }
    HWND bar = GetDlgItem(hwnd_, kIdPrgC);
    const int pos = panel.PrgC.Position();
    if (static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) != pos) {
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
      changed = true;
    }
    return changed;
  }

  // Labels size themselves to their text.
  static void FitToText(HWND label, const std::wstring& text, HFONT font) {
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    if (!text.empty())
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, size.cx, tm.tmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  HFONT large_font_ = nullptr;
  HFONT small_font_ = nullptr;
};

}  // namespace

std::unique_ptr<ProgressPanelView> CreateProgressPanelView(Host& host) {
  return std::make_unique<Win32PanelView>(static_cast<HWND>(host.NativeHandle()));
}

std::string WorkstationDecimalSeparator() {
  wchar_t buf[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) > 1)
    return Narrow(buf);
  return ".";
}

}  // namespace dorvex
