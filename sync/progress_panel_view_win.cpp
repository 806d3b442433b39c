// Win32 only. The view of the progress panel: a borderless panel of the
// window layer, child of the host, with static labels and a progress bar.
#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "base/panel_win.h"
#include "base/text.h"
#include "common/host.h"
#include "sync/progress_panel.h"

namespace dorvex {

namespace {

constexpr wchar_t kBarName[] = L"Průběh";

struct LabelLayout {
  int id;
  int left, top;
  bool large;  // 19 px font, else 13 px
  PanelLabel TFrm_Reinstalace::*label;
};

// The top line (what is done, the module's name), the name's and the
// compile date's places on it, the line the date moves down to (the size's)
// when the name needs the top line, the right edge of the panel's content
// (the progress bar's) and the least room between the name and the date,
// in design units.
constexpr int kTopLine = 3;
constexpr int kNameLeft = 218;
constexpr int kDateLeft = 418;
constexpr int kDateTop = 8;
constexpr int kSizeLineTop = 33;
constexpr int kContentRight = 609;
constexpr int kLabelGap = 8;

constexpr LabelLayout kLabels[] = {
    {kIdL_Sablona, 10, kTopLine, true, &TFrm_Reinstalace::L_Sablona},
    {kIdL_Soubor, kNameLeft, kTopLine, true, &TFrm_Reinstalace::L_Soubor},
    {kIdL_Verze, kDateLeft, kDateTop, false, &TFrm_Reinstalace::L_Verze},
    {kIdLabel1, 10, 33, false, &TFrm_Reinstalace::Label1},
    {kIdL_Velikost, 108, 33, false, &TFrm_Reinstalace::L_Velikost},
    {kIdLabel2, 10, 55, false, &TFrm_Reinstalace::Label2},
    {kIdL_Rychlost, 71, 55, false, &TFrm_Reinstalace::L_Rychlost},
};

class Win32PanelView final : public ProgressPanelView {
 public:
  explicit Win32PanelView(HWND parent) {
    if (!panel_.CreatePanel({parent, kPanelWindowClass, Widen(TFrm_Reinstalace::kCaption),
                             kPanelWidth, kPanelHeight}))
      throw std::runtime_error("CreateWindowExW (progress panel) failed");
    const win::FontDesc large{L"Arial", 19, true, EASTEUROPE_CHARSET};
    const win::FontDesc small{L"Arial", 13, true, EASTEUROPE_CHARSET};
    for (const LabelLayout& l : kLabels) {
      // A module name too long for the panel ends in an ellipsis on screen;
      // its text (what a screen reader reads) stays whole.
      const DWORD ellipsis = l.id == kIdL_Soubor ? SS_ENDELLIPSIS : 0;
      HWND label = panel_.AddLabel(
          {l.id, {l.left, l.top, 0, 0}, L"", panel_.Font(l.large ? large : small), ellipsis});
      // All labels are drawn in the system highlight colour.
      panel_.SetTextColor(label, GetSysColor(COLOR_HIGHLIGHT));
    }
    // The bar's text is its name for a screen reader: the label before it
    // is the speed, which does not name it.
    panel_.AddProgressBar({kIdPrgC, {8, 80, 601, 17}, kBarName}, 0, 100);
    // On a screen of another DPI the labels are back on their design
    // places: sized to their texts in the new fonts and the top line
    // arranged again.
    panel_.SetRelayout([this] {
      for (const LabelLayout& l : kLabels)
        win::FitToText(GetDlgItem(panel_.hwnd(), l.id));
      ArrangeTopLine();
    });
  }

  void Show(const TFrm_Reinstalace& panel) override {
    Sync(panel);
    panel_.ShowInFront();
  }

  void Update(const TFrm_Reinstalace& panel) override {
    if (Sync(panel))
      InvalidateRect(panel_.hwnd(), nullptr, TRUE);
  }

  void Repaint(const TFrm_Reinstalace& panel) override {
    Sync(panel);
    RedrawWindow(panel_.hwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

  // A control whose text or position changed is invalid already: painting
  // what is invalid draws the changes and nothing else.
  void RepaintChanged(const TFrm_Reinstalace& panel) override {
    Sync(panel);
    RedrawWindow(panel_.hwnd(), nullptr, nullptr, RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  // Copies the model's texts into the controls; true when anything changed.
  bool Sync(const TFrm_Reinstalace& panel) {
    HWND hwnd = panel_.hwnd();
    if (!hwnd)
      return false;
    bool changed = false;
    bool top_line = false;
    for (const LabelLayout& l : kLabels) {
      HWND label = GetDlgItem(hwnd, l.id);
      const std::wstring text = Widen((panel.*l.label).Caption());
      const int n = GetWindowTextLengthW(label);
      std::wstring current(static_cast<size_t>(n) + 1, L'\0');
      current.resize(static_cast<size_t>(GetWindowTextW(label, current.data(), n + 1)));
      if (text == current)
        continue;
      SetWindowTextW(label, text.c_str());
      // Labels size themselves to their text.
      win::FitToText(label);
      changed = true;
      top_line = top_line || l.top == kTopLine || l.id == kIdL_Verze;
    }
    if (top_line)
      ArrangeTopLine();
    HWND bar = GetDlgItem(hwnd, kIdPrgC);
    const int pos = panel.PrgC.Position();
    if (static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) != pos) {
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
      changed = true;
    }
    return changed;
  }

  RECT InPanel(HWND control) const {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, panel_.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // The module's name follows what is done (further right when a font
  // draws that wider than designed), and shares the top line with its
  // compile date while it leaves the date its room. A longer name takes the
  // whole line and the date moves down to the size's line, where there is
  // room to its right; a name longer than the whole line is cut with an
  // ellipsis.
  void ArrangeTopLine() {
    HWND name = GetDlgItem(panel_.hwnd(), kIdL_Soubor);
    HWND date = GetDlgItem(panel_.hwnd(), kIdL_Verze);
    const RECT s = InPanel(GetDlgItem(panel_.hwnd(), kIdL_Sablona));
    win::FitToText(name);  // the whole name, should it have been cut
    RECT n = InPanel(name);
    OffsetRect(&n, std::max(panel_.Px(kNameLeft), static_cast<int>(s.right)) - n.left, 0);
    const RECT d = InPanel(date);
    const int date_width = d.right - d.left;
    const int right = panel_.Px(kContentRight);
    const int gap = panel_.Px(kLabelGap);
    // The date's column, unless the date would run past the right edge.
    const int date_left = std::max(0, std::min(panel_.Px(kDateLeft), right - date_width));
    const bool shares = n.right == n.left || n.right + gap <= date_left;
    const int date_top = panel_.Px(shares ? kDateTop : kSizeLineTop);
    SetWindowPos(date, nullptr, date_left, date_top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int name_right = shares ? n.right : std::min<int>(n.right, right);
    SetWindowPos(name, nullptr, n.left, n.top, name_right - n.left, n.bottom - n.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  win::Panel panel_;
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
