// Win32 only. The view of the closing notice: a borderless panel of the
// window layer, child of the host, with the label and the three push
// buttons. Button presses go back to the model, which sets the host's
// modal result.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/panel_win.h"
#include "base/text.h"
#include "common/host.h"
#include "procctl/closing_notice.h"

namespace dorvex {

namespace {

int ButtonId(const TFrm_Compile& panel, const NoticeButton* b) {
  if (b == &panel.bUkoncitTavo)
    return kIdbUkoncitTavo;
  if (b == &panel.bUkoncitProgram)
    return kIdbUkoncitProgram;
  return kIdbPokracovat;
}

class Win32NoticeView final : public ClosingNoticeView {
 public:
  explicit Win32NoticeView(HWND parent) : parent_(parent) {}

  void Show(TFrm_Compile& panel) override {
    panel_ = &panel;
    Sync(panel);
    notice_.ShowInFront();
  }

  void Update(const TFrm_Compile& panel) override {
    if (Sync(panel))
      InvalidateRect(notice_.hwnd(), nullptr, TRUE);
  }

  void Repaint(const TFrm_Compile& panel) override {
    Sync(panel);
    RedrawWindow(notice_.hwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  // The panel and its controls, from the model's design values. Children
  // are stacked in the order they are made, first on top, and the tab order
  // follows that order: the buttons in their tab order, then the label,
  // which fills the panel beneath them and clips them out of its painting.
  void Build(const TFrm_Compile& panel) {
    if (!notice_.CreatePanel({parent_, kNoticeWindowClass, Widen(TFrm_Compile::kCaption),
                              TFrm_Compile::kClientWidth, TFrm_Compile::kClientHeight})) {
      throw std::runtime_error("CreateWindowExW (closing notice) failed");
    }
    const HFONT button_font =
        notice_.Font({L"MS Sans Serif", NoticeButton::kFontHeight, true, EASTEUROPE_CHARSET});
    for (const NoticeButton* b : panel.Buttons()) {
      const int id = ButtonId(panel, b);
      HWND button = notice_.AddButton(
          {id,
           {b->Left(), NoticeButton::kTop, NoticeButton::kWidth, NoticeButton::kHeight},
           Widen(b->Caption()),
           button_font},
          [this, id] { Pressed(id); });
      // Hidden at first; the model shows them.
      ShowWindow(button, SW_HIDE);
    }
    notice_.AddLabel(
        {kIdL_Compile,
         {0, 0, TFrm_Compile::kClientWidth, TFrm_Compile::kClientHeight},
         L"",
         notice_.Font({L"MS Sans Serif", NoticeLabel::kFontHeight, true, EASTEUROPE_CHARSET}),
         SS_CENTER | WS_CLIPSIBLINGS});
  }

  void Pressed(int id) {
    if (!panel_)
      return;
    for (NoticeButton* b : panel_->Buttons()) {
      if (ButtonId(*panel_, b) == id && b->Visible())
        b->Click();
    }
  }

  // Copies the model's state into the controls; true when anything changed.
  bool Sync(const TFrm_Compile& panel) {
    if (!notice_.hwnd()) {
      // Made on first use; a host that has gone leaves nothing to draw.
      if (built_)
        return false;
      built_ = true;
      Build(panel);
    }
    bool changed = false;
    HWND label = GetDlgItem(notice_.hwnd(), kIdL_Compile);
    const std::wstring text = Widen(panel.L_Compile.Caption());
    wchar_t current[256];
    const int n = GetWindowTextW(label, current, 256);
    if (text != std::wstring_view(current, static_cast<size_t>(n > 0 ? n : 0))) {
      SetWindowTextW(label, text.c_str());
      changed = true;
    }
    for (const NoticeButton* b : panel.Buttons()) {
      HWND button = GetDlgItem(notice_.hwnd(), ButtonId(panel, b));
      if (((GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) != 0) != b->Visible()) {
        ShowWindow(button, b->Visible() ? SW_SHOWNA : SW_HIDE);
        changed = true;
      }
    }
    return changed;
  }

  HWND parent_;
  win::Panel notice_;
  TFrm_Compile* panel_ = nullptr;
  bool built_ = false;
};

}  // namespace

std::unique_ptr<ClosingNoticeView> CreateClosingNoticeView(Host& host) {
  return std::make_unique<Win32NoticeView>(static_cast<HWND>(host.NativeHandle()));
}

}  // namespace dorvex
