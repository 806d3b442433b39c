#include "controls/k_edit.h"

#include <algorithm>
#include <cmath>

namespace dorvex::controls {

namespace {

// Leading and trailing characters of code 32 or less removed.
std::u16string Trimmed(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ')
    ++b;
  while (e > b && s[e - 1] <= u' ')
    --e;
  return s.substr(b, e - b);
}

}  // namespace

uint16_t ShortCut(uint16_t key, ShiftState state) {
  if (key > 255)
    return 0;
  uint16_t r = key;
  if (state.shift)
    r |= 0x2000;
  if (state.ctrl)
    r |= 0x4000;
  if (state.alt)
    r |= 0x8000;
  return r;
}

TKEdit::TKEdit(EditWidget& widget) : widget_(widget) {
  widget_.SetBorder(false);
  font_ = EditFont{};
  widget_.SetFont(font_);
  not_focus_color_ = widget_.Color();
}

TKEdit::~TKEdit() {
  if (button_visible_)
    widget_.DestroyButton();
}

void TKEdit::SetEditType(TTypeEdit type) {
  type_ = type;
  ApplyEditType();
}

void TKEdit::SetFont(const EditFont& font) {
  font_ = font;
  widget_.SetFont(font_);
  if (button_visible_ && !button_font_assigned_)
    widget_.SetButtonFont(font_);
}

EditFont TKEdit::ButtonFont() const {
  if (button_visible_)
    return button_font_assigned_ ? button_font_ : font_;
  return font_;
}

void TKEdit::SetButtonFont(const EditFont& font) {
  if (button_visible_) {
    button_font_ = font;
    button_font_assigned_ = true;
    widget_.SetButtonFont(font);
  } else {
    SetFont(font);
  }
}

void TKEdit::SetButtonVisible(bool visible) {
  if (visible) {
    if (!button_visible_) {
      widget_.CreateButton(button_caption_, button_width_, widget_.Height() + 2);
      // A new button follows the control's font until ButtonFont is set.
      button_font_assigned_ = false;
      widget_.SetButtonFont(font_);
      widget_.ShowButton();
    }
    button_visible_ = true;
  } else {
    if (button_visible_)
      widget_.DestroyButton();
    button_visible_ = false;
  }
  LayoutButton();
  widget_.Invalidate();
}

void TKEdit::SetButtonCaption(const std::u16string& caption) {
  button_caption_ = caption;
  if (button_visible_) {
    widget_.SetButtonCaption(caption);
    widget_.Invalidate();
  }
}

void TKEdit::SetButtonWidth(int width) {
  button_width_ = std::max(width, 15);
  button_width_ = std::min(button_width_, widget_.Width());
  if (button_visible_) {
    widget_.SetRightMargin(button_width_ + 2);
    LayoutButton();
    widget_.Invalidate();
  }
}

void TKEdit::SetAlignment(TAlignment alignment) {
  if (alignment == alignment_)
    return;
  alignment_ = alignment;
  widget_.Invalidate();
}

void TKEdit::SetUnfocusedColor(TColor color) {
  if (focused_ && ColorOnFocusActive)
    not_focus_color_ = color;
  else
    widget_.SetColor(color);
}

void TKEdit::SetValue(double value) {
  if (loading_)
    return;
  if (number_.ValueMax != 0 && value > number_.ValueMax)
    value = number_.ValueMax;
  value_ = value;
}

void TKEdit::Loaded() {
  loading_ = false;
  if (!widget_.Enabled())
    widget_.SetColor(ColorOnDisabled);
  ApplyEditType();
}

void TKEdit::LayoutButton() {
  const int width = widget_.Width();
  const int height = widget_.Height();
  if (!button_visible_) {
    widget_.SetFormattingRect(0, 0, width, height);
    return;
  }
  const int w = button_width_;
  if (widget_.HasBorder())
    widget_.SetButtonBounds(width - w - 4, 0, w, height - 4);
  else
    widget_.SetButtonBounds(width - w, 0, w, height);
  widget_.SetFormattingRect(0, 0, width - w - 4, height);
}

void TKEdit::UpdateFocusFlag(bool focused) {
  if (focused_ == focused)
    return;
  focused_ = focused;
  if (alignment_ != TAlignment::taLeftJustify)
    widget_.Invalidate();
}

void TKEdit::Report(const std::u16string& message) {
  if (OnError)
    OnError(*this, message);
  else
    widget_.ShowWarning(message);
}

void TKEdit::Enter() {
  UpdateFocusFlag(true);
  if (ColorOnFocusActive) {
    not_focus_color_ = widget_.Color();
    widget_.SetColor(ColorOnFocus);
  }
  alignment_ = IsNumeric() && number_.RightAlignment ? TAlignment::taRightJustify
                                                     : TAlignment::taLeftJustify;
  TrimExtraDecimals();
  if (!auto_select_) {
    if (cursor_end_field_ == TCursorEndField::cfBegin)
      widget_.SetCaret(0);
    else if (cursor_end_field_ == TCursorEndField::cfEnd)
      widget_.SetCaret(static_cast<int>(widget_.Text().size()));
  }
  if (OnClickButton)
    SetButtonVisible(true);
  if (OnEnter)
    OnEnter(*this);
  if (widget_.EastAsianLocale())
    widget_.SetReadOnly(false);
}

void TKEdit::Exit() {
  UpdateFocusFlag(false);
  if (OnClickButton)
    SetButtonVisible(false);
  if (ColorOnFocusActive)
    widget_.SetColor(not_focus_color_);
  if (required_ && widget_.Text().empty()) {
    Report(kRequiredMessage);
    widget_.TakeFocus();
    return;
  }
  if (!Trimmed(widget_.Text()).empty())
    NormalizeAndCheck();
  if (OnExit)
    OnExit(*this);
}

char16_t TKEdit::ApplyCaseRule(char16_t ch, int caret) const {
  switch (CaseMode) {
    case TCaseMode::cmNormal:
      return ch;
    case TCaseMode::cmProperCase: {
      const std::u16string text = widget_.Text();
      const bool word_start =
          caret <= 0 || (static_cast<size_t>(caret) <= text.size() && text[caret - 1] == u' ');
      return word_start ? widget_.ToUpper(ch) : ch;
    }
    case TCaseMode::cmLowerCase:
      return widget_.ToLower(ch);
    case TCaseMode::cmUpperCase:
      return widget_.ToUpper(ch);
  }
  return ch;
}

bool TKEdit::KeyRefused(char16_t ch) const {
  const std::u16string text = widget_.Text();
  const int caret = widget_.Caret();
  const CharSet& filter = number_.Filtr;
  if (!InSet(filter, ch))
    return true;
  const char16_t comma = number_.CharComma;
  if (InSet(filter, comma)) {
    if (SeparatorRefused(text, caret, ch))
      return true;
    // A separator other than "," and ".": the same rule for it.
    if (ch == comma && comma != u',' && comma != u'.' &&
        (text.find_first_of(std::u16string{u',', u'.', comma}) != std::u16string::npos ||
         (text.find(u'-') != std::u16string::npos && caret == 0)))
      return true;
  }
  if (InSet(filter, u'-') && MinusRefused(text, caret, ch))
    return true;
  return false;
}

char16_t TKEdit::Char(char16_t ch) {
  if (IsNumeric()) {
    // The character step.
    prev_text_ = widget_.Text();
    prev_value_ = value_;
    prev_pos_ = widget_.Caret();
    if ((ch == u',' || ch == u'.') && ch != number_.CharComma && InSet(number_.Filtr, ch) &&
        number_.CharComma != 0)
      ch = number_.CharComma;
  }
  // KeyPress.
  if (ch == u'\r' && key_like_tab_.keyEnter)
    return 0;
  if (IsNumeric() && ch != u'\b' && KeyRefused(ch))
    return 0;
  ch = ApplyCaseRule(ch, widget_.Caret());
  if (OnKeyPress)
    OnKeyPress(*this, ch);
  return ch;
}

void TKEdit::KeyDown(uint16_t& key, ShiftState state) {
  if (key_like_tab_.keyDownUp && (key == kVkDown || key == kVkUp)) {
    widget_.MoveFocus(key == kVkUp);
    key = 0;
    return;
  }
  if (button_visible_ && ButtonShortCut != 0 && ShortCut(key, state) == ButtonShortCut)
    ClickButton();
  if (OnKeyDown)
    OnKeyDown(*this, key, state);
}

void TKEdit::ClickButton() {
  widget_.TakeFocus();
  if (OnClickButton) {
    OnClickButton(*this);
    widget_.Invalidate();
  }
}

void TKEdit::HandleTextChange() {
  if (widget_.Text().empty())
    value_ = 0;
  if (OnChange)
    OnChange(*this);
}

bool TKEdit::SelfDrawn() const {
  if (IsNumeric())
    return !focused_;
  return !(alignment_ == TAlignment::taLeftJustify || focused_);
}

std::u16string TKEdit::DrawnText() const {
  std::u16string s = IsNumeric() ? DisplayText() : widget_.Text();
  if (const char16_t p = widget_.PasswordChar(); p != 0)
    s.assign(s.size(), p);
  return s;
}

void TKEdit::ApplyEditType() {
  if (!IsNumeric()) {
    number_.Valid = false;
    return;
  }
  number_.EditType = type_;
  alignment_ = number_.RightAlignment ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
  number_.CharComma = widget_.DecimalSeparator();
  if (number_.DecimalShow() < number_.Decimal())
    number_.SetDecimalShow(number_.Decimal());
  if (std::isnan(number_.ValueMin))
    number_.Valid = false;
  CharSet filter;
  for (char16_t c = u'0'; c <= u'9'; ++c)
    filter.set(c);
  if ((type_ == TTypeEdit::teCurrency || type_ == TTypeEdit::teFloat) && number_.Decimal() > 0) {
    filter.set(u',');
    filter.set(u'.');
    // A workstation whose separator is neither "," nor "." types its own.
    if (number_.CharComma < 256)
      filter.set(number_.CharComma);
  }
  if (number_.ValueMax <= 0 || number_.ValueMin <= 0)
    filter.set(u'-');
  number_.Filtr = filter;
  if (type_ == TTypeEdit::teInteger) {
    std::u16string rebuilt;
    for (char16_t c : widget_.Text()) {
      if (c == u',' || c == u'.')
        break;
      if (InSet(filter, c))
        rebuilt += c;
    }
    widget_.SetText(rebuilt);
  }
  const std::u16string text = widget_.Text();
  double v = 0;
  if (!text.empty() && !TextToNumber(text, number_.CharComma, v)) {
    widget_.SetText(u"");
    throw ConvertError(SubstituteValue(text, kNotANumberTemplate));
  }
}

void TKEdit::TrimExtraDecimals() {
  if (!IsNumeric())
    return;
  std::u16string text = widget_.Text();
  const size_t at = text.find(number_.CharComma);
  if (at == std::u16string::npos)
    return;
  if (number_.Decimal() == 0)
    text.erase(at);
  else if (text.size() > at + 1 + number_.Decimal())
    text.erase(at + 1 + number_.Decimal());
  widget_.SetText(text);
}

void TKEdit::NormalizeAndCheck() {
  if (!IsNumeric())
    return;
  std::u16string t = ReplaceAll(widget_.Text(), u"\u00A0", u"", u"");
  NormalizeNumber(t, number_.CharComma, number_.Decimal(), number_.DecimalShow());
  widget_.SetText(t);
  double v = 0;
  TextToNumber(t, number_.CharComma, v);
  SetValue(v);
  if (!number_.Valid)
    return;
  // The number check reads the number the user sees: the accepted
  // characters plus the separator and the minus sign, which the normalised
  // text may hold although the key filter refuses them (Decimal 0 with
  // decimals shown; a pasted sign).
  CharSet seen = number_.Filtr;
  if (number_.CharComma < 256)
    seen.set(number_.CharComma);
  seen.set(u'-');
  std::u16string message;
  const std::u16string text = widget_.Text();
  const double max = number_.ValueMax;
  const double min = number_.ValueMin;
  if (!TextToNumber(KeepOnlyChars(text, seen), number_.CharComma, v)) {
    message = SubstituteValue(text, kNotANumberTemplate);
  } else if ((max != 0 && v > max) || (max == 0 && min < 0 && v > 0)) {
    message = LimitMessage(kMaximumText, max, number_.CharComma);
  } else if ((min != 0 && v < min) || (min == 0 && max > 0 && v < 0)) {
    message = LimitMessage(kMinimumText, min, number_.CharComma);
  }
  if (message.empty())
    return;
  Report(message);
  widget_.TakeFocus();
  widget_.SetText(prev_text_);
  widget_.SetCaret(prev_pos_);
  widget_.SetSelLength(0);
  value_ = prev_value_;
}

std::u16string TKEdit::DisplayText() const {
  std::u16string d = widget_.Text();
  GroupForDisplay(d, number_.CharComma, number_.NumberCount, number_.DecimalShow(), number_.Space);
  if (d.empty() || !number_.CurrTextShow || number_.CurrText.empty())
    return d;
  // The space between number and currency text is always U+0020.
  const std::u16string& c = number_.CurrText;
  std::u16string out;
  switch (number_.CurrPosition) {
    case TCurrencyPos::ncCurr_Right:
      out.append(d).append(1, u' ').append(c);
      break;
    case TCurrencyPos::ncCurr_Left:
      out.append(c).append(1, u' ').append(d);
      break;
    case TCurrencyPos::ncCurrRight:
      out.append(d).append(c);
      break;
    case TCurrencyPos::ncCurrLeft:
      out.append(c).append(d);
      break;
  }
  return out;
}

}  // namespace dorvex::controls
