// Win32 only. A panel: a borderless child window of the host in which one
// screen of the program is laid out (the progress panel, the closing
// notice, the installation dialog), and the child controls it is made of.
// The same class serves a small modal form (the database search form).
//
// How a panel is built:
//
//   class ClosingNotice : public win::Panel {
//    public:
//     explicit ClosingNotice(win::TTfrm_Main& host) {
//       CreatePanel({host.hwnd(), L"DorvexClosingNotice", L"", 847, 69});
//       const HFONT font = Font({L"Tahoma", 11});
//       AddLabel({kIdText, {0, 0, 847, 40}, L"...", font});
//       AddButton({kIdWait, {8, 44, 120, 22}, L"...", font},
//                 [&host] { host.SetModalResult(...); });
//     }
//   };
//
//   * Positions and sizes are 96-DPI design units; the panel scales them by
//     its DPI. `Px` scales any other length.
//   * Every control is a real child window with its caption as window text
//     and a tab stop where the user types or clicks, in creation order, so
//     a screen reader reads it and Tab reaches it. The panel is
//     WS_EX_CONTROLPARENT: the host's Tab, Enter (next control) and focus
//     handling move into it.
//   * Handlers given to the Add... helpers run on the interface thread from
//     the panel's WM_COMMAND / WM_NOTIFY; an exception in one is shown as an
//     error and ends only that handler.
//   * Fonts come from `Font(desc)`: the font cache's font at the panel's
//     DPI (base/font_cache_win.h); label colours from `SetTextColor`.
//   * Moved to a screen of another DPI, the panel puts every control it
//     made back on its design place at the new DPI, in the font of the same
//     description, sizes labels made with `fit_to_text` and link labels to
//     their texts again, and then runs the handler given to `SetRelayout`
//     (for layouts that follow the texts, which only the view knows).
//   * The host is sized to a panel with Host::OuterSizeForClient(design
//     width, design height), which scales by the host's DPI.
//   * `ShowInFront` shows the panel over any panel shown earlier.
//   * A validating edit (controls/k_edit_win.h) is created with the panel's
//     hwnd() as parent.
// A modal form is a Panel made with `CreateForm` and shown with
// `ShowModal`; its handlers end it with `SetModalResult` (Escape gives
// IDCANCEL).
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/font_cache_win.h"
#include "base/scoped_handle_win.h"
#include "base/window_win.h"

namespace dorvex::win {

// A rectangle in 96-DPI design units.
struct DesignRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Sizes a static control to its text in its font (labels that size
// themselves); an empty text gives width 0 and the font's line height.
void FitToText(HWND control);

class Panel : public Window {
 public:
  struct PanelArgs {
    HWND host = nullptr;  // nullptr: a top-level popup (tests)
    const wchar_t* class_name = L"DorvexPanel";
    std::wstring caption;  // window text (not drawn while borderless)
    int width = 0;         // client size in design units
    int height = 0;
  };
  struct ControlArgs {
    int id = 0;
    DesignRect rect;
    std::wstring text;
    HFONT font = nullptr;   // nullptr: the system's GUI font
    DWORD extra_style = 0;  // added to the control's usual style
  };

  // A borderless child of the host (WS_EX_CONTROLPARENT), hidden until
  // ShowInFront.
  bool CreatePanel(const PanelArgs& args);
  // A top-level dialog-like form centred on the screen, owned by `owner`.
  bool CreateForm(HWND owner, const PanelArgs& args);

  // Design client size scaled by the DPI.
  SIZE ClientSize() const { return {Px(width_), Px(height_)}; }
  int DesignWidth() const { return width_; }
  int DesignHeight() const { return height_; }
  // Shows the panel at the host's client origin, in front of earlier ones.
  void ShowInFront();

  // Modal showing of a form (RunModalLoop) until SetModalResult; then the
  // form is hidden. Returns the result: IDCANCEL when the form was closed,
  // destroyed or the application is ending.
  int ShowModal();
  void SetModalResult(int result) { modal_result_ = result; }
  int ModalResult() const { return modal_result_; }

  // The cache's font of `desc` at the panel's DPI; the panel does not own it.
  HFONT Font(const FontDesc& desc);
  // Text colour of a static label, drawn on the panel's background.
  void SetTextColor(HWND label, COLORREF color);
  // Runs after the panel has been laid out for a new DPI.
  void SetRelayout(std::function<void()> relayout) { relayout_ = std::move(relayout); }

  // Child controls. Each returns the control (nullptr when it could not be
  // made). Click and change handlers may be empty.
  HWND AddLabel(const ControlArgs& args, bool fit_to_text = false);
  // A push button with an optional 16 x 16 icon left of its caption.
  HWND AddButton(const ControlArgs& args,
                 std::function<void()> on_click,
                 HICON icon = nullptr,
                 bool default_button = false);
  // A check box; `caption_left` puts the caption left of the box.
  HWND AddCheckBox(const ControlArgs& args, bool caption_left, std::function<void()> on_click);
  // A combo box whose text can also be typed; `on_change` runs for a typed
  // change and for a choice from the list. rect.height is the height of
  // the open list.
  HWND AddEditableComboBox(const ControlArgs& args,
                           const std::vector<std::wstring>& items,
                           std::function<void()> on_change);
  HWND AddListBox(const ControlArgs& args, std::function<void()> on_select);
  // A link label: `args.text` is the address as shown (and as a screen
  // reader reads it), drawn underlined in the link colour with a hand
  // cursor, as wide as its text. A tab stop; Space and a click run
  // `on_click`.
  HWND AddLinkLabel(const ControlArgs& args, std::function<void()> on_click);
  // A picture stretched to rect; the panel takes ownership of `bitmap`.
  HWND AddPicture(const ControlArgs& args, HBITMAP bitmap);
  HWND AddProgressBar(const ControlArgs& args, int min, int max);

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // A command from a child; the default runs the handler registered for
  // the control's id.
  virtual void OnCommand(int id, int code, HWND control);
  // A key about to be dispatched to the form or one of its controls.
  bool PreTranslate(const MSG& msg) override;
  // Back to the design places at the new DPI (see the top of this file).
  void OnDpiChanged(UINT old_dpi, UINT new_dpi) override;

 private:
  // How a control's size follows its text.
  enum class Fit { kNone, kText, kLink };
  struct Place {
    DesignRect rect;
    Fit fit = Fit::kNone;
  };
  bool IsLink(HWND control) const;
  void DrawLink(const DRAWITEMSTRUCT& item);
  // A link label as wide as its text (see AddLinkLabel).
  void FitLink(HWND link);
  HWND AddControl(const wchar_t* cls,
                  const ControlArgs& args,
                  DWORD style,
                  DWORD ex_style = 0,
                  bool set_font = true);

  int width_ = 0;
  int height_ = 0;
  bool form_ = false;
  bool modal_ = false;
  int modal_result_ = 0;
  std::map<HWND, Place> places_;
  std::map<HWND, COLORREF> text_colors_;
  std::map<int, std::function<void()>> on_command_;
  std::vector<ScopedBitmap> bitmaps_;
  std::function<void()> relayout_;
};

}  // namespace dorvex::win
