// Win32 only. The validating edit as a window: a real EDIT control,
// subclassed through the window layer, whose character, key, focus, size
// and paint messages become the steps of the portable `TKEdit` model.
//
//   controls::KEditWindow e_server;
//   e_server.Create({panel.hwnd(), kIdE_Server, {421, 42, 156, 16}});
//   TKEdit& e = e_server.Edit();
//   e.SetFont({u"MS Sans Serif", 13, true});
//   e.ColorOnFocus = 0x00FFFFCC;
//   e.OnClickButton = [](TKEdit&) { ... };
//   e.Loaded();
//
// What the binding adds to the model:
//   * the "··" button is a real child BUTTON of the edit (a screen reader
//     reads it; Tab reaches it from the edit, Space clicks it);
//   * the focus colour is answered through WM_CTLCOLOREDIT;
//   * a numeric edit without the focus, and a string edit aligned other
//     than left, draw their text themselves (grouping, currency text,
//     password characters);
//   * entry and exit follow the form's focus: leaving for a message box or
//     another application is no exit, and a control the model sends the
//     focus back to after a failed check is not entered in between; a
//     warning raised by an exit is shown once the focus change is over.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/panel_win.h"
#include "base/scoped_handle_win.h"
#include "base/window_win.h"
#include "controls/k_edit.h"

namespace dorvex::controls {

class KEditWindow final : public win::Window, public EditWidget {
 public:
  struct Args {
    HWND parent = nullptr;
    int id = 0;
    win::DesignRect rect;
    std::u16string text;
    char16_t password_char = 0;
    bool border = false;
  };

  KEditWindow();
  ~KEditWindow() override;

  bool Create(const Args& args);
  TKEdit& Edit() { return *edit_; }
  const TKEdit& Edit() const { return *edit_; }
  // The embedded button while it exists.
  HWND ButtonHandle() const;
  // What the control drew itself the last time (tests read the display
  // text here).
  const std::u16string& LastDrawnText() const { return last_drawn_; }
  void SetPasswordChar(char16_t c);
  void SetEnabled(bool enabled);

  // EditWidget
  std::u16string Text() const override;
  void SetText(const std::u16string& text) override;
  int Caret() const override;
  void SetCaret(int pos) override;
  void SetSelLength(int length) override;
  int Width() const override;
  int Height() const override;
  int LeftMargin() const override;
  void SetRightMargin(int margin) override;
  void SetFormattingRect(int left, int top, int right, int bottom) override;
  TColor Color() const override { return color_; }
  void SetColor(TColor color) override;
  void SetFont(const EditFont& font) override;
  bool HasBorder() const override;
  void SetBorder(bool single) override;
  bool Enabled() const override;
  void SetReadOnly(bool read_only) override;
  char16_t PasswordChar() const override { return password_char_; }
  void Invalidate() override;
  void TakeFocus() override;
  void MoveFocus(bool previous) override;
  void CreateButton(const std::u16string& caption, int width, int height) override;
  void DestroyButton() override;
  void ShowButton() override;
  void SetButtonBounds(int left, int top, int width, int height) override;
  void SetButtonCaption(const std::u16string& caption) override;
  void SetButtonFont(const EditFont& font) override;
  void ShowWarning(const std::u16string& message) override;
  char16_t ToUpper(char16_t c) const override;
  char16_t ToLower(char16_t c) const override;
  char16_t DecimalSeparator() const override;
  bool EastAsianLocale() const override;

  bool PreTranslate(const MSG& msg) override;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  // Back on its design place at the new DPI, its button laid out again.
  void OnDpiChanged(UINT old_dpi, UINT new_dpi) override;

 private:
  class Button;
  void OnFocusGained();
  // Focus went to `next`; runs the exit when it stays in the form.
  void OnFocusLost(HWND next);
  void RunExit();
  void Paint(HDC dc);
  HWND Root() const;
  COLORREF Resolve(TColor c) const;

  std::unique_ptr<TKEdit> edit_;
  std::unique_ptr<Button> button_;
  TColor color_ = clWindow;
  EditFont font_;
  win::DesignRect rect_;
  win::ScopedBrush brush_;
  char16_t password_char_ = 0;
  bool in_exit_ = false;
  std::u16string pending_warning_;
  bool pending_is_error_ = false;
  bool refocus_pending_ = false;
  std::u16string last_drawn_;
};

}  // namespace dorvex::controls
