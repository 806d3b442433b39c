// What the validating edit needs of the platform's edit widget: text,
// caret and selection, margins, appearance, focus moves, the embedded
// button, message boxes and the workstation's locale. The Win32 binding
// (controls/k_edit_win.h) is a real EDIT window; the terminal prompt and
// the tests implement it without a window.
#pragma once

#include <cstdint>
#include <string>

namespace dorvex::controls {

// A colour as the form designer states it: 0x00BBGGRR, or a system colour
// 0xFF0000nn (nn: the system colour index).
using TColor = uint32_t;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clWindowFrame = 0xFF000006;
inline constexpr TColor clGrayText = 0xFF000010;

// A font by name, character height in design pixels, style and colour.
struct EditFont {
  std::u16string name = u"MS Sans Serif";
  int height = 13;  // 10 points at 96 DPI
  bool bold = false;
  bool italic = false;
  TColor color = clWindowText;
  bool operator==(const EditFont&) const = default;
};

class EditWidget {
 public:
  virtual ~EditWidget() = default;

  // Text. SetText replaces the whole text only when it differs, drops the
  // selection and raises the change notification (TKEdit::HandleTextChange).
  virtual std::u16string Text() const = 0;
  virtual void SetText(const std::u16string& text) = 0;
  // Caret: the start of the selection, 0-based. SetCaret collapses the
  // selection.
  virtual int Caret() const = 0;
  virtual void SetCaret(int pos) = 0;
  virtual void SetSelLength(int length) = 0;

  // Outer size in design units.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int LeftMargin() const = 0;
  virtual void SetRightMargin(int margin) = 0;
  virtual void SetFormattingRect(int left, int top, int right, int bottom) = 0;

  // Appearance.
  virtual TColor Color() const = 0;
  virtual void SetColor(TColor color) = 0;
  virtual void SetFont(const EditFont& font) = 0;
  virtual bool HasBorder() const = 0;
  virtual void SetBorder(bool single) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  virtual char16_t PasswordChar() const = 0;
  // Repaints the control.
  virtual void Invalidate() = 0;

  // Focus. TakeFocus gives the focus to this control; MoveFocus asks the
  // top-level form to move it to the next or previous control in tab order.
  virtual void TakeFocus() = 0;
  virtual void MoveFocus(bool previous) = 0;

  // The embedded button (a real child control): created hidden, then
  // placed and shown; destroyed with DestroyButton.
  virtual void CreateButton(const std::u16string& caption, int width, int height) = 0;
  virtual void DestroyButton() = 0;
  virtual void ShowButton() = 0;
  virtual void SetButtonBounds(int left, int top, int width, int height) = 0;
  virtual void SetButtonCaption(const std::u16string& caption) = 0;
  virtual void SetButtonFont(const EditFont& font) = 0;

  // A warning message box with a single OK button.
  virtual void ShowWarning(const std::u16string& message) = 0;

  // Locale: case conversion of one character, the decimal separator, and
  // whether the system locale is East Asian.
  virtual char16_t ToUpper(char16_t c) const = 0;
  virtual char16_t ToLower(char16_t c) const = 0;
  virtual char16_t DecimalSeparator() const = 0;
  virtual bool EastAsianLocale() const = 0;
};

}  // namespace dorvex::controls
