// The validating edit `TKEdit`: a single-line edit with a focus colour,
// caret placement on entry, case rules, keys that move the focus like Tab,
// an optional "··" button, a required-text check and numeric entry
// (`TNumberEdit`: key filter, normalisation, limits, grouped display with a
// currency text).
//
// This is the portable model: it holds the properties and runs the steps
// over an `EditWidget`. A platform binding turns its notifications into
// the steps below: character -> Char, key down -> KeyDown, focus gained /
// lost within the form -> Enter / Exit, resize -> Resized, paint ->
// SelfDrawn / DrawnText, text change -> HandleTextChange. The form's key
// preview (the host's Enter and Escape) runs before Char in the message
// loop.
//
// Use: construct with the widget, set the properties, then call Loaded()
// (it applies ColorOnDisabled and the edit type, as a loaded form does).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controls/edit_widget.h"
#include "controls/number_text.h"

namespace dorvex::controls {

enum class TTypeEdit : uint8_t { teCurrency = 0, teFloat = 1, teInteger = 2, teString = 3 };
enum class TCaseMode : uint8_t { cmNormal = 0, cmProperCase = 1, cmLowerCase = 2, cmUpperCase = 3 };
enum class TCursorEndField : uint8_t { cfPosition = 0, cfBegin = 1, cfEnd = 2 };
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };
enum class TCurrencyPos : uint8_t {
  ncCurr_Right = 0,
  ncCurr_Left = 1,
  ncCurrRight = 2,
  ncCurrLeft = 3
};

// The set of keys that act like Tab.
struct TKeyLikeTab {
  bool keyEnter = false;
  bool keyDownUp = false;
  bool operator==(const TKeyLikeTab&) const = default;
};

// Shift state of a key and the composition of a shortcut: the virtual key
// plus 0x2000 (Shift), 0x4000 (Ctrl), 0x8000 (Alt); a key above 255
// composes to 0.
struct ShiftState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
uint16_t ShortCut(uint16_t key, ShiftState state);

inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkDown = 0x28;

// Numeric options of a TKEdit.
class TNumberEdit {
 public:
  // Accepted characters and decimal separator in use: set by ApplyEditType.
  CharSet Filtr;
  char16_t CharComma = 0;

  TCurrencyPos CurrPosition = TCurrencyPos::ncCurr_Right;
  std::u16string CurrText = u"Kč";
  bool CurrTextShow = true;
  uint8_t NumberCount = 3;
  bool RightAlignment = true;
  char16_t Space = u' ';
  bool Valid = false;
  double ValueMin = 0;
  double ValueMax = 0;
  // Copy of the owning control's numeric type.
  TTypeEdit EditType = TTypeEdit::teCurrency;

  // Decimals kept and shown: 0 for teInteger whatever is stored.
  uint8_t Decimal() const { return EditType == TTypeEdit::teInteger ? 0 : decimal_; }
  void SetDecimal(uint8_t d) { decimal_ = d; }
  uint8_t DecimalShow() const { return EditType == TTypeEdit::teInteger ? 0 : decimal_show_; }
  void SetDecimalShow(uint8_t d) { decimal_show_ = d; }

 private:
  uint8_t decimal_ = 2;
  uint8_t decimal_show_ = 2;
};

class TKEdit {
 public:
  using NotifyEvent = std::function<void(TKEdit& sender)>;
  using ErrorEvent = std::function<void(TKEdit& sender, const std::u16string& message)>;
  using KeyPressEvent = std::function<void(TKEdit& sender, char16_t& key)>;
  using KeyDownEvent = std::function<void(TKEdit& sender, uint16_t& key, ShiftState state)>;

  static constexpr char16_t kRequiredMessage[] = u"Zadání položky je povinné !";
  static constexpr char16_t kVersion[] = u"2.45";

  // Sets the defaults on the widget: no border, a 10-point font in the
  // window text colour, height 16.
  explicit TKEdit(EditWidget& widget);
  TKEdit(const TKEdit&) = delete;
  TKEdit& operator=(const TKEdit&) = delete;
  ~TKEdit();

  EditWidget& widget() const { return widget_; }
  std::u16string Text() const { return widget_.Text(); }
  void SetText(const std::u16string& text) { widget_.SetText(text); }

  // Properties.
  TEditCharCase CharCase() const { return TEditCharCase::ecNormal; }
  TCaseMode CaseMode = TCaseMode::cmNormal;
  TTypeEdit EditType() const { return type_; }
  // Stores the type and runs ApplyEditType (which may throw ConvertError).
  void SetEditType(TTypeEdit type);
  bool AutoSelect() const { return auto_select_; }
  void SetAutoSelect(bool on) { auto_select_ = on; }
  TCursorEndField CursorEndField() const { return cursor_end_field_; }
  void SetCursorEndField(TCursorEndField f) { cursor_end_field_ = f; }
  TColor ColorOnDisabled = clBtnFace;
  TColor ColorOnFocus = 0x00FFE2C6;
  bool ColorOnFocusActive = true;
  ErrorEvent OnError;
  bool Required() const { return required_; }
  void SetRequired(bool on) { required_ = on; }
  TKeyLikeTab KeyLikeTab() const { return key_like_tab_; }
  void SetKeyLikeTab(TKeyLikeTab keys) { key_like_tab_ = keys; }
  bool ButtonVisible() const { return button_visible_; }
  void SetButtonVisible(bool visible);
  const std::u16string& ButtonCaption() const { return button_caption_; }
  void SetButtonCaption(const std::u16string& caption);
  int ButtonWidth() const { return button_width_; }
  void SetButtonWidth(int width);
  uint16_t ButtonShortCut = 0;
  NotifyEvent OnClickButton;
  // The button's font while a button exists, else the control's own font.
  EditFont ButtonFont() const;
  void SetButtonFont(const EditFont& font);
  // The background the control has without the focus: shown at once, or,
  // while the focus colour is shown, kept for the exit to restore.
  void SetUnfocusedColor(TColor color);
  EditFont Font() const { return font_; }
  void SetFont(const EditFont& font);
  TNumberEdit& Number() { return number_; }
  const TNumberEdit& Number() const { return number_; }
  double Value() const { return value_; }
  // Limited by Number().ValueMax; ignored while loading.
  void SetValue(double value);
  NotifyEvent OnChange;
  std::u16string Version() const { return kVersion; }
  void SetVersion(const std::u16string&) {}
  // The alignment the control draws with: entry sets a string control's
  // back to left (a numeric one's to Number().RightAlignment), so a value
  // set before entry holds until then, and one set afterwards from then on.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  // The inherited events.
  NotifyEvent OnEnter;
  NotifyEvent OnExit;
  KeyPressEvent OnKeyPress;
  KeyDownEvent OnKeyDown;

  // Loading: while true, Value assignments are ignored. Loaded() ends it,
  // applies ColorOnDisabled to a disabled control and runs ApplyEditType.
  void BeginLoading() { loading_ = true; }
  void Loaded();

  // Steps the binding calls.
  // A character message: returns the character to insert, or 0 when the
  // control swallowed it.
  char16_t Char(char16_t ch);
  // A key down: `key` becomes 0 when the control consumed it.
  void KeyDown(uint16_t& key, ShiftState state);
  void Enter();
  // May throw ConvertError when the number cannot be normalised (the text
  // and Value then stay, OnExit does not fire).
  void Exit();
  // After the platform handled a resize.
  void Resized() { LayoutButton(); }
  void HandleTextChange();
  void ClickButton();
  bool Focused() const { return focused_; }
  // Whether the control draws itself now (else the platform paints), and
  // what it draws: the display text of a numeric control, the password
  // characters, and the alignment to draw with.
  bool SelfDrawn() const;
  std::u16string DrawnText() const;
  TAlignment DrawAlignment() const { return alignment_; }

  // The numeric steps.
  void ApplyEditType();
  void TrimExtraDecimals();
  void NormalizeAndCheck();
  std::u16string DisplayText() const;
  // The case rule applied to a character typed at `caret`.
  char16_t ApplyCaseRule(char16_t ch, int caret) const;
  bool IsNumeric() const { return type_ != TTypeEdit::teString; }

  // State before the last typed character (numeric types).
  const std::u16string& PrevText() const { return prev_text_; }
  double PrevValue() const { return prev_value_; }
  int PrevPos() const { return prev_pos_; }

 private:
  void Report(const std::u16string& message);
  void LayoutButton();
  void UpdateFocusFlag(bool focused);
  // The key rules of a numeric control: true when `ch` is refused.
  bool KeyRefused(char16_t ch) const;

  EditWidget& widget_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool focused_ = false;
  TTypeEdit type_ = TTypeEdit::teString;
  bool auto_select_ = true;
  TCursorEndField cursor_end_field_ = TCursorEndField::cfEnd;
  TColor not_focus_color_;
  TKeyLikeTab key_like_tab_{true, true};
  bool required_ = false;
  TNumberEdit number_;
  double value_ = 0;
  std::u16string prev_text_;
  double prev_value_ = 0;
  int prev_pos_ = 0;
  bool button_visible_ = false;
  std::u16string button_caption_ = u"\u00B7\u00B7";
  int button_width_ = 15;
  EditFont font_;
  EditFont button_font_;
  bool button_font_assigned_ = false;
  bool loading_ = false;
};

}  // namespace dorvex::controls
