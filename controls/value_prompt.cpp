#include "controls/value_prompt.h"

#include "base/text.h"
#include "controls/edit_locale.h"

namespace dorvex::controls {

namespace {

// The edit widget of a terminal answer: a text, a caret at its end, and
// messages printed as they come.
class AnswerWidget final : public EditWidget {
 public:
  AnswerWidget(std::FILE* out, char16_t separator) : out_(out), separator_(separator) {}
  void Attach(TKEdit* edit) { edit_ = edit; }
  bool refocused() const { return refocused_; }

  std::u16string Text() const override { return text_; }
  void SetText(const std::u16string& text) override {
    if (text == text_)
      return;
    text_ = text;
    if (edit_)
      edit_->HandleTextChange();
  }
  int Caret() const override { return static_cast<int>(text_.size()); }
  void SetCaret(int) override {}
  void SetSelLength(int) override {}
  int Width() const override { return 0; }
  int Height() const override { return 0; }
  int LeftMargin() const override { return 0; }
  void SetRightMargin(int) override {}
  void SetFormattingRect(int, int, int, int) override {}
  TColor Color() const override { return clWindow; }
  void SetColor(TColor) override {}
  void SetFont(const EditFont&) override {}
  bool HasBorder() const override { return false; }
  void SetBorder(bool) override {}
  bool Enabled() const override { return true; }
  void SetReadOnly(bool) override {}
  char16_t PasswordChar() const override { return 0; }
  void Invalidate() override {}
  void TakeFocus() override { refocused_ = true; }
  void MoveFocus(bool) override {}
  void CreateButton(const std::u16string&, int, int) override {}
  void DestroyButton() override {}
  void ShowButton() override {}
  void SetButtonBounds(int, int, int, int) override {}
  void SetButtonCaption(const std::u16string&) override {}
  void SetButtonFont(const EditFont&) override {}
  void ShowWarning(const std::u16string& message) override {
    std::fprintf(out_, "%s\n", Utf16ToUtf8(message).c_str());
  }
  char16_t ToUpper(char16_t c) const override { return LocaleUpper(c); }
  char16_t ToLower(char16_t c) const override { return LocaleLower(c); }
  char16_t DecimalSeparator() const override { return separator_; }
  bool EastAsianLocale() const override { return false; }

 private:
  std::FILE* out_;
  char16_t separator_;
  TKEdit* edit_ = nullptr;
  std::u16string text_;
  bool refocused_ = false;
};

// One line without its end; false at the end of input.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return any;
}

}  // namespace

std::string PromptValue(const PromptField& field, std::FILE* in, std::FILE* out, bool interactive) {
  if (!interactive)
    return field.preset;
  const char16_t separator =
      field.decimal_separator ? field.decimal_separator : LocaleDecimalSeparator();
  for (;;) {
    const std::string shown =
        field.password ? std::string(field.preset.empty() ? 0 : 3, '*') : field.preset;
    std::fprintf(out, "%s [%s]: ", field.label.c_str(), shown.c_str());
    std::fflush(out);
    std::string line;
    if (!ReadLine(in, line))
      return field.preset;

    AnswerWidget widget(out, separator);
    TKEdit edit(widget);
    widget.Attach(&edit);
    if (field.configure)
      field.configure(edit);
    edit.Loaded();
    edit.Enter();
    if (line.empty()) {
      // The preset is the program's text: no case rule.
      widget.SetText(Utf8ToUtf16(field.preset));
    } else {
      std::u16string typed;
      for (char16_t c : Utf8ToUtf16(line)) {
        widget.SetText(typed);
        // As the edit's character step does: either separator types the
        // workstation's.
        if (edit.IsNumeric() && (c == u',' || c == u'.'))
          c = edit.Number().CharComma;
        typed += edit.ApplyCaseRule(c, static_cast<int>(typed.size()));
      }
      widget.SetText(typed);
    }
    try {
      edit.Exit();
    } catch (const ConvertError& e) {
      std::fprintf(out, "%s\n", Utf16ToUtf8(e.message()).c_str());
      continue;
    }
    if (widget.refocused())
      continue;
    return Utf16ToUtf8(widget.Text());
  }
}

}  // namespace dorvex::controls
