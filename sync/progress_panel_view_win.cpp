// Win32 only. The view of the progress panel: a borderless panel of the
// window layer, child of the host, with static labels and a progress bar.
#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <string>

#include "app/host.h"
#include "base/panel_win.h"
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

class Win32PanelView final : public ProgressPanelView {
 public:
  explicit Win32PanelView(HWND parent) {
    if (!panel_.CreatePanel({parent, kPanelWindowClass, Widen(TFrm_Reinstalace::kCaption),
                             kPanelWidth, kPanelHeight}))
      throw std::runtime_error("CreateWindowExW (progress panel) failed");
    const win::FontDesc large{L"Arial", 19, true, EASTEUROPE_CHARSET};
    const win::FontDesc small{L"Arial", 13, true, EASTEUROPE_CHARSET};
    for (const LabelLayout& l : kLabels) {
      HWND label =
          panel_.AddLabel({l.id, {l.left, l.top, 0, 0}, L"", panel_.Font(l.large ? large : small)});
      // All labels are drawn in the system highlight colour.
      panel_.SetTextColor(label, GetSysColor(COLOR_HIGHLIGHT));
    }
    panel_.AddProgressBar({kIdPrgC, {8, 80, 601, 17}}, 0, 100);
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

 private:
  // Copies the model's texts into the controls; true when anything changed.
  bool Sync(const TFrm_Reinstalace& panel) {
    HWND hwnd = panel_.hwnd();
    if (!hwnd)
      return false;
    bool changed = false;
    for (const LabelLayout& l : kLabels) {
      HWND label = GetDlgItem(hwnd, l.id);
      const std::wstring text = Widen((panel.*l.label).Caption());
      wchar_t current[512];
      const int n = GetWindowTextW(label, current, 512);
      if (text == std::wstring_view(current, static_cast<size_t>(n)))
        continue;
      SetWindowTextW(label, text.c_str());
      // Labels size themselves to their text.
      win::FitToText(label);
      changed = true;
    }
    HWND bar = GetDlgItem(hwnd, kIdPrgC);
    const int pos = panel.PrgC.Position();
    if (static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) != pos) {
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
      changed = true;
    }
    return changed;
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
