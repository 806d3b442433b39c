// The validating edit's rules against a fake widget: typing, focus entry and
// exit, numeric normalisation, limits and messages, display text, the
// embedded button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "controls/k_edit.h"

namespace dorvex::controls {
namespace {

// An edit widget without a window: text, caret and selection, and a record
// of what the control asked of it.
class FakeWidget final : public EditWidget {
 public:
  TKEdit* edit = nullptr;
  std::u16string text;
  int caret = 0;
  int sel = 0;
  int width = 156;
  int height = 16;
  TColor color = clWindow;
  bool enabled = true;
  bool border = true;
  char16_t password = 0;
  char16_t separator = u',';
  int focus_requests = 0;
  std::vector<bool> focus_moves;  // true: previous
  std::vector<std::u16string> warnings;
  int buttons_created = 0;
  bool button = false;
  int button_left = -1, button_width = -1;
  int rect_right = -1;

  std::u16string Text() const override { return text; }
  void SetText(const std::u16string& t) override {
    if (t == text)
      return;
    text = t;
    caret = 0;
    sel = 0;
    if (edit)
      edit->HandleTextChange();
  }
  int Caret() const override { return caret; }
  void SetCaret(int pos) override {
    caret = pos;
    sel = 0;
  }
  void SetSelLength(int length) override { sel = length; }
  int Width() const override { return width; }
  int Height() const override { return height; }
  int LeftMargin() const override { return 0; }
  void SetRightMargin(int) override {}
  void SetFormattingRect(int, int, int right, int) override { rect_right = right; }
  TColor Color() const override { return color; }
  void SetColor(TColor c) override { color = c; }
  void SetFont(const EditFont&) override {}
  bool HasBorder() const override { return border; }
  void SetBorder(bool single) override { border = single; }
  bool Enabled() const override { return enabled; }
  void SetReadOnly(bool) override {}
  char16_t PasswordChar() const override { return password; }
  void Invalidate() override {}
  void TakeFocus() override { ++focus_requests; }
  void MoveFocus(bool previous) override { focus_moves.push_back(previous); }
  void CreateButton(const std::u16string&, int, int) override {
    ++buttons_created;
    button = true;
  }
  void DestroyButton() override { button = false; }
  void ShowButton() override {}
  void SetButtonBounds(int left, int, int w, int) override {
    button_left = left;
    button_width = w;
  }
  void SetButtonCaption(const std::u16string&) override {}
  void SetButtonFont(const EditFont&) override {}
  void ShowWarning(const std::u16string& message) override { warnings.push_back(message); }
  char16_t ToUpper(char16_t c) const override {
    if (c >= u'a' && c <= u'z')
      return static_cast<char16_t>(c - 32);
    return c == u'č' ? u'Č' : c;
  }
  char16_t ToLower(char16_t c) const override {
    if (c >= u'A' && c <= u'Z')
      return static_cast<char16_t>(c + 32);
    return c == u'Č' ? u'č' : c;
  }
  char16_t DecimalSeparator() const override { return separator; }
  bool EastAsianLocale() const override { return false; }
};

// A control on a fake widget, typed into as the platform would: each
// character goes through the control and, unless swallowed, replaces the
// selection at the caret.
struct Field {
  FakeWidget w;
  TKEdit e{w};
  explicit Field(TTypeEdit type = TTypeEdit::teString) {
    w.edit = &e;
    e.SetEditType(type);
  }
  void Type(const std::u16string& keys) {
    for (char16_t k : keys) {
      const char16_t c = e.Char(k);
      if (c == 0)
        continue;
      if (c == u'\b') {
        if (w.caret > 0) {
          w.text.erase(static_cast<size_t>(w.caret - 1), 1);
          --w.caret;
          e.HandleTextChange();
        }
        continue;
      }
      w.text.erase(static_cast<size_t>(w.caret), static_cast<size_t>(w.sel));
      w.text.insert(w.text.begin() + w.caret, c);
      ++w.caret;
      w.sel = 0;
      e.HandleTextChange();
    }
  }
  // Enter, type, leave.
  void Fill(const std::u16string& keys) {
    e.Enter();
    w.caret = static_cast<int>(w.text.size());
    Type(keys);
    e.Exit();
  }
};

std::string U8(const std::u16string& s) {
  return Utf16ToUtf8(s);
}

TEST(NumberText, NormalizeNumber) {
  struct Case {
    const char16_t* in;
    int d, ds;
    const char16_t* out;
  } cases[] = {
      {u"1234,5", 2, 2, u"1234,50"}, {u"1234", 2, 2, u"1234,00"},
      {u"5,", 2, 2, u"5,00"},        {u"-12,345", 2, 2, u"-12,34"},
      {u"-0", 2, 2, u"0,00"},        {u",5", 2, 2, u"0,50"},
      {u"-", 2, 2, u"0,00"},         {u"12,7", 0, 0, u"12"},
      {u"12", 0, 2, u"12,00"},       {u"1,5", 2, 4, u"1,5000"},
      {u"007,5", 2, 2, u"7,50"},     {u"", 2, 2, u""},
      {u"-0,001", 2, 2, u"0,00"},    {u"999999999999999", 0, 0, u"999999999999999"},
  };
  for (const Case& c : cases) {
    std::u16string s = c.in;
    NormalizeNumber(s, u',', c.d, c.ds);
    EXPECT_EQ(U8(s), U8(c.out)) << U8(c.in);
  }
  // Conversion errors leave the text as it was.
  for (const char16_t* bad : {u"3-5", u"abc", u"1 000"}) {
    std::u16string s = bad;
    EXPECT_THROW(NormalizeNumber(s, u',', 2, 2), ConvertError) << U8(bad);
    EXPECT_EQ(s, bad);
  }
  // Beyond the largest supported number: refused, never an exponent form.
  std::u16string big = u"1234567890123456";
  try {
    NormalizeNumber(big, u',', 2, 2);
    ADD_FAILURE() << "accepted " << U8(big);
  } catch (const ConvertError& e) {
    EXPECT_EQ(U8(e.message()), "Maximální číselná hodnota je \"999999999999999\"");
  }
  EXPECT_EQ(big, u"1234567890123456");
}

TEST(NumberText, ConversionsAndTextRoutines) {
  double v = 0;
  EXPECT_TRUE(TextToNumber(u"-,5", u',', v));
  EXPECT_EQ(v, -0.5);
  EXPECT_TRUE(TextToNumber(u"1e3", u',', v));
  EXPECT_EQ(v, 1000);
  for (const char16_t* bad : {u"", u"-", u"1,2,3", u"1.5", u"1e", u" 1", u"1 "})
    EXPECT_FALSE(TextToNumber(bad, u',', v)) << U8(bad);
  const std::pair<double, const char16_t*> texts[] = {
      {99.5, u"99,5"},      {100, u"100"}, {1e20, u"100000000000000000000"},
      {1e-7, u"0,0000001"}, {-0.0, u"0"},  {-50, u"-50"}};
  for (const auto& [num, text] : texts)
    EXPECT_EQ(U8(NumberToText(num, u',')), U8(text)) << num;

  struct Refusal {
    const char16_t* text;
    int caret;
    char16_t c;
    bool separator, minus;
  } refusals[] = {
      {u"12", 2, u',', false, false}, {u"1,2", 3, u'.', true, false},
      {u"1.2", 1, u',', true, false}, {u"-5", 0, u',', true, true},
      {u"-5", 2, u',', false, true},  {u"5", 0, u'-', false, false},
      {u"5", 1, u'-', false, true},   {u"", 0, u'7', false, false},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(SeparatorRefused(r.text, r.caret, r.c), r.separator) << U8(r.text) << r.caret;
    EXPECT_EQ(MinusRefused(r.text, r.caret, r.c), r.minus && r.c == u'-') << U8(r.text);
  }

  CharSet digits;
  for (char16_t c = u'0'; c <= u'9'; ++c)
    digits.set(c);
  EXPECT_EQ(KeepOnlyChars(u"-1 2a3,4č", digits), u"1234");
  EXPECT_EQ(U8(SubstituteValue(u"x", u"a %% b %%")), "a x b %%");
  EXPECT_EQ(U8(SubstituteValue(u"x", u"none")), "none");
  EXPECT_EQ(ReplaceAll(u"aAa", u"a", u"aa", u""), u"aaAaa");  // no rescan
  EXPECT_EQ(ReplaceAll(u"aAa", u"a", u"-", u"u"), u"---");
  EXPECT_EQ(ReplaceAll(u"1\u00A0234", u"\u00A0", u"", u""), u"1234");
  EXPECT_EQ(ReplaceAll(u"abc", u"", u"x", u""), u"abc");
}

TEST(NumberText, GroupForDisplay) {
  struct Case {
    const char16_t* in;
    int n, ds;
    const char16_t* out;
  } cases[] = {
      {u"1234567,50", 3, 2, u"1 234 567,50"},
      {u"-1234,50", 3, 2, u"-1 234,50"},
      {u"-123456,00", 3, 2, u"- 123 456,00"},
      {u"123", 3, 2, u"123"},
      {u"1234,567", 3, 2, u"1 234,56"},
      {u"1234,5", 3, 2, u"1 234,5"},
      {u"1234,5", 3, 0, u"1 234"},
      {u"1234567", 0, 2, u"1234567"},
      {u"1234567", 2, 0, u"1 23 45 67"},
  };
  for (const Case& c : cases) {
    std::u16string s = c.in;
    GroupForDisplay(s, u',', c.n, c.ds, u' ');
    EXPECT_EQ(U8(s), U8(c.out)) << U8(c.in);
  }
}

TEST(KEdit, DefaultsAndSetters) {
  Field f;
  TKEdit& e = f.e;
  EXPECT_EQ(e.Version(), u"2.45");
  e.SetVersion(u"3.0");
  EXPECT_EQ(e.Version(), u"2.45");
  EXPECT_EQ(e.ButtonCaption(), u"\u00B7\u00B7");
  EXPECT_EQ(e.ButtonWidth(), 15);
  EXPECT_EQ(e.ColorOnFocus, 0x00FFE2C6u);
  EXPECT_EQ(e.ColorOnDisabled, clBtnFace);
  EXPECT_TRUE(e.ColorOnFocusActive);
  EXPECT_TRUE(e.AutoSelect());
  EXPECT_EQ(e.CursorEndField(), TCursorEndField::cfEnd);
  EXPECT_EQ(e.KeyLikeTab(), (TKeyLikeTab{true, true}));
  EXPECT_EQ(e.EditType(), TTypeEdit::teString);
  EXPECT_EQ(e.CaseMode, TCaseMode::cmNormal);
  EXPECT_EQ(e.CharCase(), TEditCharCase::ecNormal);
  EXPECT_EQ(e.Alignment(), TAlignment::taLeftJustify);
  EXPECT_FALSE(e.Required());
  EXPECT_FALSE(e.ButtonVisible());
  EXPECT_FALSE(f.w.border) << "the constructor switches the border off";
  const TNumberEdit& n = e.Number();
  EXPECT_EQ(n.CurrText, u"Kč");
  EXPECT_TRUE(n.CurrTextShow);
  EXPECT_EQ(n.Decimal(), 2);
  EXPECT_EQ(n.DecimalShow(), 2);
  EXPECT_EQ(n.NumberCount, 3);
  EXPECT_EQ(n.Space, u' ');
  EXPECT_FALSE(n.Valid);

  e.SetButtonWidth(5);
  EXPECT_EQ(e.ButtonWidth(), 15);
  e.SetButtonWidth(500);
  EXPECT_EQ(e.ButtonWidth(), 156);
  e.SetButtonWidth(20);  // stored while no button exists, used when one is made
  f.w.border = true;
  e.SetButtonVisible(true);
  e.SetButtonVisible(true);
  EXPECT_EQ(f.w.buttons_created, 1);
  EXPECT_EQ(f.w.button_width, 20);
  EXPECT_EQ(f.w.button_left, 156 - 20 - 4) << "with a border";
  EXPECT_EQ(f.w.rect_right, 156 - 20 - 4);
  e.SetButtonVisible(false);
  EXPECT_FALSE(f.w.button);
  EXPECT_EQ(f.w.rect_right, 156);

  // ButtonFont lands on the control's font while no button exists.
  EditFont bold;
  bold.bold = true;
  e.SetButtonFont(bold);
  EXPECT_TRUE(e.Font().bold);

  // A disabled control gets ColorOnDisabled at load, and keeps it later.
  Field d;
  d.w.enabled = false;
  d.e.Loaded();
  EXPECT_EQ(d.w.color, clBtnFace);
}

TEST(KEdit, FocusColourButtonAndEvents) {
  Field f;
  TKEdit& e = f.e;
  std::vector<std::string> events;
  TKEdit* clicked_by = nullptr;
  e.OnEnter = [&](TKEdit&) { events.push_back("enter"); };
  e.OnExit = [&](TKEdit&) { events.push_back("exit"); };
  e.OnClickButton = [&](TKEdit& sender) { clicked_by = &sender; };
  f.w.color = 0x123456;
  e.Enter();
  EXPECT_EQ(f.w.color, 0x00FFE2C6u);
  EXPECT_TRUE(f.w.button) << "a control with a button handler shows it while focused";
  e.ClickButton();
  EXPECT_EQ(clicked_by, &e) << "the edit, not the button, is the sender";
  EXPECT_EQ(f.w.focus_requests, 1);
  e.Exit();
  EXPECT_FALSE(f.w.button);
  EXPECT_EQ(f.w.color, 0x123456u);
  // The program changes the colour while unfocused: that colour comes back.
  f.w.color = 0x654321;
  e.Enter();
  e.Exit();
  EXPECT_EQ(f.w.color, 0x654321u);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "exit", "enter", "exit"}));
  EXPECT_EQ(f.w.buttons_created, 2);

  // Caret placement without auto-select.
  f.w.text = u"abcdef";
  e.SetAutoSelect(false);
  for (auto [where, caret] :
       {std::pair{TCursorEndField::cfBegin, 0}, {TCursorEndField::cfEnd, 6}}) {
    f.w.caret = 3;
    e.SetCursorEndField(where);
    e.Enter();
    EXPECT_EQ(f.w.caret, caret);
    e.Exit();
  }
}

TEST(KEdit, KeysLikeTabAndShortcut) {
  Field f;
  TKEdit& e = f.e;
  std::vector<char16_t> pressed;
  int key_downs = 0;
  e.OnKeyPress = [&](TKEdit&, char16_t& k) { pressed.push_back(k); };
  e.OnKeyDown = [&](TKEdit&, uint16_t&, ShiftState) { ++key_downs; };
  EXPECT_EQ(e.Char(u'\r'), 0);
  EXPECT_TRUE(pressed.empty());
  for (uint16_t k : {kVkDown, kVkUp}) {
    uint16_t key = k;
    e.KeyDown(key, {});
    EXPECT_EQ(key, 0);
  }
  EXPECT_EQ(f.w.focus_moves, (std::vector<bool>{false, true}));
  EXPECT_EQ(key_downs, 0);
  e.SetKeyLikeTab({false, false});
  EXPECT_EQ(e.Char(u'\r'), u'\r');
  EXPECT_EQ(pressed, std::vector<char16_t>{u'\r'});
  uint16_t down = kVkDown;
  e.KeyDown(down, {});
  EXPECT_EQ(down, kVkDown);
  EXPECT_EQ(key_downs, 1);

  EXPECT_EQ(ShortCut(0x41, {true, false, false}), 0x2041);
  EXPECT_EQ(ShortCut(0x73, {false, true, true}), 0xC073);
  EXPECT_EQ(ShortCut(300, {true, true, true}), 0);
  int clicks = 0;
  e.OnClickButton = [&](TKEdit&) { ++clicks; };
  e.ButtonShortCut = ShortCut(0x73, {});
  uint16_t f4 = 0x73;
  e.KeyDown(f4, {});
  EXPECT_EQ(clicks, 0) << "no button, no shortcut";
  e.SetButtonVisible(true);
  e.KeyDown(f4, {});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(f4, 0x73) << "the key is not consumed";
}

TEST(KEdit, CaseRules) {
  struct Case {
    TCaseMode mode;
    const char16_t* typed;
    const char16_t* text;
  } cases[] = {
      {TCaseMode::cmProperCase, u"jan novak", u"Jan Novak"},
      {TCaseMode::cmProperCase, u"a-b", u"A-b"},
      {TCaseMode::cmUpperCase, u"čaj", u"ČAJ"},
      {TCaseMode::cmLowerCase, u"ČAJ", u"čaj"},
      {TCaseMode::cmNormal, u"MiX", u"MiX"},
  };
  for (const Case& c : cases) {
    Field f;
    f.e.CaseMode = c.mode;
    f.Type(c.typed);
    EXPECT_EQ(U8(f.w.text), U8(c.text)) << U8(c.typed);
  }
  Field f;
  f.e.CaseMode = TCaseMode::cmProperCase;
  f.w.text = u"bc";
  f.w.caret = 0;
  f.Type(u"x");
  EXPECT_EQ(f.w.text, u"Xbc");
  f.e.CaseMode = TCaseMode::cmUpperCase;
  f.w.SetText(u"abc");  // set by the program: no case rule
  EXPECT_EQ(f.w.text, u"abc");
}

TEST(KEdit, RequiredText) {
  Field f;
  f.e.SetRequired(true);
  int exits = 0;
  f.e.OnExit = [&](TKEdit&) { ++exits; };
  f.e.Enter();
  f.e.Exit();
  EXPECT_EQ(f.w.warnings, std::vector<std::u16string>{u"Zadání položky je povinné !"});
  EXPECT_EQ(f.w.focus_requests, 1);
  EXPECT_EQ(exits, 0);
  f.w.text = u"   ";
  f.e.Enter();
  f.e.Exit();
  EXPECT_EQ(f.w.warnings.size(), 1u);
  EXPECT_EQ(exits, 1);

  Field g;
  g.e.SetRequired(true);
  std::vector<std::u16string> errors;
  g.e.OnError = [&](TKEdit& sender, const std::u16string& m) {
    EXPECT_EQ(&sender, &g.e);
    errors.push_back(m);
  };
  g.e.Enter();
  g.e.Exit();
  EXPECT_EQ(errors, std::vector<std::u16string>{u"Zadání položky je povinné !"});
  EXPECT_TRUE(g.w.warnings.empty());
}

TEST(KEdit, NumericTyping) {
  struct Case {
    TTypeEdit type;
    int decimal, decimal_show;
    double min, max;
    const char16_t* keys;
    const char16_t* typed;
    const char16_t* left;
  } cases[] = {
      {TTypeEdit::teCurrency, 2, 2, 0, 0, u"1234.5", u"1234,5", u"1234,50"},
      {TTypeEdit::teCurrency, 2, 2, 0, 0, u"1.2.3", u"1,23", u"1,23"},
      {TTypeEdit::teCurrency, 2, 2, 0, 0, u"1,2,3", u"1,23", u"1,23"},
      {TTypeEdit::teFloat, 2, 2, 0, 0, u"-5-", u"-5", u"-5,00"},
      {TTypeEdit::teFloat, 2, 2, 0, 0, u"5-", u"5", u"5,00"},
      {TTypeEdit::teFloat, 2, 2, 1, 100, u"-5", u"5", u"5,00"},
      {TTypeEdit::teInteger, 2, 2, 0, 0, u"12,5", u"125", u"125"},
      {TTypeEdit::teFloat, 0, 2, 0, 0, u"7,5", u"75", u"75,00"},
      {TTypeEdit::teCurrency, 2, 2, 0, 0, u"12a\x16\x03", u"12", u"12,00"},
      {TTypeEdit::teCurrency, 2, 2, 0, 0, u"12\b3", u"13", u"13,00"},
  };
  for (const Case& c : cases) {
    Field f;
    f.e.Number().SetDecimal(static_cast<uint8_t>(c.decimal));
    f.e.Number().SetDecimalShow(static_cast<uint8_t>(c.decimal_show));
    f.e.Number().ValueMin = c.min;
    f.e.Number().ValueMax = c.max;
    f.e.SetEditType(c.type);
    f.e.Enter();
    f.Type(c.keys);
    EXPECT_EQ(U8(f.w.text), U8(c.typed)) << U8(c.keys);
    f.e.Exit();
    EXPECT_EQ(U8(f.w.text), U8(c.left)) << U8(c.keys);
  }
  // A separator is refused at caret 0 while the text holds a minus sign.
  Field f(TTypeEdit::teFloat);
  f.Type(u"-5");
  f.w.caret = 0;
  f.Type(u",");
  EXPECT_EQ(f.w.text, u"-5");

  // teInteger reads no decimals and shows the currency text alone.
  Field i(TTypeEdit::teInteger);
  EXPECT_EQ(i.e.Number().Decimal(), 0);
  EXPECT_EQ(i.e.Number().DecimalShow(), 0);
  i.Fill(u"12");
  EXPECT_EQ(i.w.text, u"12");
  EXPECT_EQ(U8(i.e.DisplayText()), "12 Kč");

  // Decimal 0 with decimals shown: entering again cuts what is not kept.
  Field z(TTypeEdit::teFloat);
  z.e.Number().SetDecimal(0);
  z.e.SetEditType(TTypeEdit::teFloat);
  EXPECT_EQ(z.e.Number().DecimalShow(), 2) << "kept as stored";
  z.Fill(u"7");
  EXPECT_EQ(z.w.text, u"7,00");
  z.e.Enter();
  EXPECT_EQ(z.w.text, u"7");

  // Entry trims decimals beyond Decimal.
  Field t(TTypeEdit::teCurrency);
  t.w.SetText(u"1,5000");
  t.e.Enter();
  EXPECT_EQ(t.w.text, u"1,50");
}

TEST(KEdit, ValueAndChangeNotification) {
  Field f(TTypeEdit::teCurrency);
  int changes = 0;
  f.e.OnChange = [&](TKEdit&) { ++changes; };
  f.Fill(u"1234,5");
  EXPECT_EQ(f.e.Value(), 1234.5);
  EXPECT_GT(changes, 0);
  f.w.SetText(u"");
  EXPECT_EQ(f.e.Value(), 0) << "an empty text reads 0";
  f.e.Number().ValueMax = 100;
  f.e.SetValue(500);
  EXPECT_EQ(f.e.Value(), 100);
  EXPECT_EQ(f.w.text, u"") << "the setter does not touch the text";
  f.e.BeginLoading();
  f.e.SetValue(50);
  EXPECT_EQ(f.e.Value(), 100) << "ignored while loading";
  f.e.Loaded();
  f.e.SetValue(50);
  EXPECT_EQ(f.e.Value(), 50);

  // A text that is no number: loading empties it and passes the error on.
  Field bad;
  bad.w.text = u"abc";
  EXPECT_THROW(bad.e.SetEditType(TTypeEdit::teCurrency), ConvertError);
  EXPECT_EQ(bad.w.text, u"");
}

TEST(KEdit, RangeChecksRestoreTheTextBeforeTheLastKey) {
  struct Case {
    double min, max;
    const char16_t* keys;
    const char* message;  // empty: none
    const char16_t* left;
  } cases[] = {
      {0, 100, u"150", "Maximální číselná hodnota je \"100\"", u"15"},
      {0, 100, u"99", "", u"99,00"},
      {-50, 0, u"20", "Maximální číselná hodnota je \"0\"", u"2"},
      {-50, 0, u"-60", "Minimální číselná hodnota je \"-50\"", u"-6"},
      {0, 0, u"-99999", "", u"-99999,00"},
      {0, 99.5, u"100", "Maximální číselná hodnota je \"99,5\"", u"10"},
      {1, 100, u"0", "Minimální číselná hodnota je \"1\"", u""},
  };
  for (const Case& c : cases) {
    Field f;
    f.e.Number().Valid = true;
    f.e.Number().ValueMin = c.min;
    f.e.Number().ValueMax = c.max;
    f.e.SetEditType(TTypeEdit::teCurrency);
    int exits = 0;
    f.e.OnExit = [&](TKEdit&) { ++exits; };
    f.Fill(c.keys);
    if (*c.message) {
      ASSERT_EQ(f.w.warnings.size(), 1u) << U8(c.keys);
      EXPECT_EQ(U8(f.w.warnings[0]), c.message);
      EXPECT_EQ(f.w.focus_requests, 1);
      EXPECT_EQ(f.w.caret, static_cast<int>(std::u16string(c.left).size()));
    } else {
      EXPECT_TRUE(f.w.warnings.empty()) << U8(c.keys);
    }
    EXPECT_EQ(U8(f.w.text), U8(c.left)) << U8(c.keys);
    EXPECT_EQ(exits, 1) << "OnExit fires after a failed check too";
  }
  // Restored value: the one before the last typed character.
  Field f;
  f.e.Number().Valid = true;
  f.e.Number().ValueMax = 100;
  f.e.SetEditType(TTypeEdit::teCurrency);
  f.Fill(u"50");
  f.w.text.clear();
  f.e.HandleTextChange();
  f.Fill(u"500");
  EXPECT_EQ(f.e.Value(), 0) << "the value before the last key";
}

TEST(KEdit, NumberCheckReadsTheNumberTheUserSees) {
  // Decimal 0 with decimals shown: "7,00" is seven, not seven hundred.
  Field z;
  z.e.Number().Valid = true;
  z.e.Number().ValueMax = 100;
  z.e.Number().SetDecimal(0);
  z.e.SetEditType(TTypeEdit::teFloat);
  z.Fill(u"7");
  EXPECT_EQ(z.w.text, u"7,00");
  EXPECT_TRUE(z.w.warnings.empty());
  EXPECT_EQ(z.e.Value(), 7);
  // A pasted minus sign where the minus is not accepted is still read.
  Field m;
  m.e.Number().Valid = true;
  m.e.Number().ValueMin = 1;
  m.e.Number().ValueMax = 100;
  m.e.SetEditType(TTypeEdit::teFloat);
  m.e.Enter();
  m.w.SetText(u"-5");  // the context menu's paste
  m.e.Exit();
  EXPECT_EQ(m.w.warnings, std::vector<std::u16string>{u"Minimální číselná hodnota je \"1\""});
}

TEST(KEdit, UnnormalisableTextPassesTheErrorOn) {
  for (const char16_t* text : {u"3-5", u"12345678901234567"}) {
    Field f(TTypeEdit::teCurrency);
    int exits = 0;
    f.e.OnExit = [&](TKEdit&) { ++exits; };
    f.e.Enter();
    f.w.SetText(text);
    EXPECT_THROW(f.e.Exit(), ConvertError) << U8(text);
    EXPECT_EQ(f.w.text, text);
    EXPECT_EQ(exits, 0);
  }
}

TEST(KEdit, DisplayTextAndSelfDrawing) {
  struct Case {
    const char16_t* text;
    TCurrencyPos pos;
    const char16_t* shown;
  } cases[] = {
      {u"1234567,50", TCurrencyPos::ncCurr_Right, u"1 234 567,50 Kč"},
      {u"-1234,50", TCurrencyPos::ncCurr_Right, u"-1 234,50 Kč"},
      {u"-123456,00", TCurrencyPos::ncCurr_Right, u"- 123 456,00 Kč"},
      {u"12,50", TCurrencyPos::ncCurr_Left, u"Kč 12,50"},
      {u"12,50", TCurrencyPos::ncCurrRight, u"12,50Kč"},
      {u"12,50", TCurrencyPos::ncCurrLeft, u"Kč12,50"},
      {u"", TCurrencyPos::ncCurr_Right, u""},
  };
  for (const Case& c : cases) {
    Field f(TTypeEdit::teCurrency);
    f.e.Number().CurrPosition = c.pos;
    f.w.SetText(c.text);
    EXPECT_TRUE(f.e.SelfDrawn());
    EXPECT_EQ(U8(f.e.DrawnText()), U8(c.shown));
  }
  Field f(TTypeEdit::teCurrency);
  f.e.Number().Space = u'.';
  f.w.SetText(u"1234,50");
  EXPECT_EQ(U8(f.e.DrawnText()), "1.234,50 Kč") << "the currency space stays a space";
  f.e.Number().CurrTextShow = false;
  EXPECT_EQ(U8(f.e.DrawnText()), "1.234,50");
  f.e.Enter();
  EXPECT_FALSE(f.e.SelfDrawn()) << "focused: the platform paints";
  EXPECT_EQ(f.e.DrawAlignment(), TAlignment::taRightJustify);

  // A string control aligned right draws itself until its first entry.
  Field s;
  s.e.SetAlignment(TAlignment::taRightJustify);
  s.w.SetText(u"1234567");
  EXPECT_TRUE(s.e.SelfDrawn());
  EXPECT_EQ(U8(s.e.DrawnText()), "1234567");
  s.e.Enter();
  s.e.Exit();
  EXPECT_FALSE(s.e.SelfDrawn());

  Field p(TTypeEdit::teCurrency);
  p.w.password = u'*';
  p.w.SetText(u"12,50");
  EXPECT_EQ(p.e.DrawnText(), u"********") << "one per character of the display text";
}

// Entry sets a string control's alignment back to left; setting Alignment
// again afterwards, at any point of the focus, is what the control then
// draws with.
TEST(KEdit, AlignmentSetAgainAfterEntryTakesEffect) {
  struct Case {
    const char* when;
    bool set_before_entry;
    bool set_while_focused;
  } cases[] = {
      {"after the exit", true, false},
      {"while focused", true, true},
      {"first set while focused", false, true},
  };
  for (const Case& c : cases) {
    Field f;
    f.w.SetText(u"1234");
    if (c.set_before_entry)
      f.e.SetAlignment(TAlignment::taRightJustify);
    f.e.Enter();
    if (c.set_while_focused)
      f.e.SetAlignment(TAlignment::taRightJustify);
    EXPECT_FALSE(f.e.SelfDrawn()) << c.when << ": focused, the platform paints";
    f.e.Exit();
    if (!c.set_while_focused) {
      EXPECT_FALSE(f.e.SelfDrawn()) << c.when << ": entry made it left-aligned";
      f.e.SetAlignment(TAlignment::taRightJustify);
    }
    EXPECT_EQ(f.e.Alignment(), TAlignment::taRightJustify) << c.when;
    EXPECT_EQ(f.e.DrawAlignment(), TAlignment::taRightJustify) << c.when;
    EXPECT_TRUE(f.e.SelfDrawn()) << c.when;
    EXPECT_EQ(U8(f.e.DrawnText()), "1234") << c.when;
  }
  // Left again: the platform paints.
  Field f;
  f.e.SetAlignment(TAlignment::taCenter);
  f.e.SetAlignment(TAlignment::taLeftJustify);
  EXPECT_FALSE(f.e.SelfDrawn());
}

// The program gives a focused control the background it is to have without
// the focus (a dialog writing its state back after a handler of the
// control's button): the focus colour stays until the exit, and that
// background follows it.
TEST(KEdit, UnfocusedColourSetWhileFocusedWaitsForTheExit) {
  constexpr TColor kGrey = 0x00D8D8D8;
  Field f;
  f.e.ColorOnFocus = 0x00FFFFCC;
  f.e.SetUnfocusedColor(kGrey);
  EXPECT_EQ(f.w.color, kGrey) << "unfocused: at once";
  f.e.Enter();
  f.e.SetUnfocusedColor(clWindow);
  EXPECT_EQ(f.w.color, 0x00FFFFCCu) << "focused: the focus colour stays";
  f.e.Exit();
  EXPECT_EQ(f.w.color, clWindow);

  // Without the focus colour there is nothing to wait for.
  Field g;
  g.e.ColorOnFocusActive = false;
  g.e.Enter();
  g.e.SetUnfocusedColor(kGrey);
  EXPECT_EQ(g.w.color, kGrey);
  g.e.Exit();
  EXPECT_EQ(g.w.color, kGrey);
}

}  // namespace
}  // namespace dorvex::controls
