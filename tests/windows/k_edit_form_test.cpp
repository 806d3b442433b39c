// A form of validating edits in the real host, driven by keyboard and mouse
// input (SendInput, the form in the foreground) and checked by what a user
// sees: the text, the focus, the button, the warning boxes, the colours and
// the self-drawn display text. Screenshots go to build/windows/artifacts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host_window_win.h"
#include "app/ui_win.h"
#include "base/panel_win.h"
#include "base/window_win.h"
#include "common/command_line.h"
#include "controls/k_edit_win.h"
#include "user_input.h"
#include "win_test_support.h"

namespace dorvex::test {
namespace {

using controls::KEditWindow;
using controls::TKEdit;
using controls::TTypeEdit;

std::wstring WindowText(HWND hwnd) {
  wchar_t buf[512] = {};
  const int n = GetWindowTextW(hwnd, buf, 512);
  return std::wstring(buf, static_cast<size_t>(n));
}

// Handles what arrives for `ms` milliseconds, through the window layer's
// pre-translate step as the program's loop does.
void Pump(int ms = 120) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT)
        continue;
      win::DispatchLoopMessage(msg);
    }
    Sleep(5);
  } while (static_cast<LONG>(GetTickCount() - end) < 0);
}

// The form is this test's own window: its messages are handled while the
// test waits after each key and click.
const UserInput user{Pump, 60, 150};

// The leftmost and rightmost columns of a shot that differ from its
// background (the colour at (1, 1)); -1 for the rightmost when none does.
std::pair<int, int> InkColumns(const ScreenShot& shot) {
  const unsigned background = shot.At(1, 1);
  int leftmost = shot.width, rightmost = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.At(x, y) != background) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  }
  return {leftmost, rightmost};
}

struct Box {
  std::wstring caption;
  std::wstring text;
};

BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  if (pid == GetCurrentProcessId() && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK LongestStatic(HWND w, LPARAM lp) {
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  auto* text = reinterpret_cast<std::wstring*>(lp);
  const std::wstring t = WindowText(w);
  if (lstrcmpiW(cls, L"STATIC") == 0 && t.size() > text->size())
    *text = t;
  return TRUE;
}

// Watches for message boxes of this process while the form runs them: reads
// each one's caption and text, saves a picture of the first when asked,
// and closes it with Enter as a user would.
class BoxWatcher {
 public:
  BoxWatcher() {
    thread_ = std::thread([this] { Run(); });
  }
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  void SaveNextAs(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    shot_ = path;
  }
  // Pumps until `count` boxes have been seen and closed.
  bool WaitFor(size_t count, int ms = 10000) {
    for (int waited = 0; waited < ms && Boxes().size() < count; waited += 50)
      Pump(50);
    Pump(200);
    return Boxes().size() >= count;
  }
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

 private:
  void Run() {
    while (!stop_) {
      HWND found = nullptr;
      EnumWindows(FindBox, reinterpret_cast<LPARAM>(&found));
      if (!found) {
        Sleep(30);
        continue;
      }
      Sleep(300);  // drawn
      Box box;
      box.caption = WindowText(found);
      EnumChildWindows(found, LongestStatic, reinterpret_cast<LPARAM>(&box.text));
      std::wstring shot;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        shot.swap(shot_);
      }
      if (!shot.empty()) {
        RECT r;
        GetWindowRect(found, &r);
        SaveBmp(Capture(r), shot);
      }
      // A user presses Enter on the box's OK button.
      SetForegroundWindow(found);
      UserInput().Press(VK_RETURN);
      for (int i = 0; i < 40 && IsWindow(found) && IsWindowVisible(found); ++i)
        Sleep(50);
      if (IsWindow(found) && IsWindowVisible(found))
        PostMessageW(found, WM_COMMAND, IDOK, 0);
      for (int i = 0; i < 40 && IsWindow(found) && IsWindowVisible(found); ++i)
        Sleep(50);
      std::lock_guard<std::mutex> lock(mutex_);
      boxes_.push_back(box);
    }
  }
  std::mutex mutex_;
  std::wstring shot_;
  std::vector<Box> boxes_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

class EditForm : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCommandLine(CommandLine("Dorvex.exe x"));
    // The edits' warnings are the program's message boxes.
    InstallUi(&ui_);
    host_ = std::make_unique<win::TTfrm_Main>([] {});
    ASSERT_TRUE(host_->Create(nullptr));
    ASSERT_TRUE(panel_.CreatePanel({host_->hwnd(), L"DorvexEditFormTest", L"", 420, 236}));
    const HFONT label_font = panel_.Font({L"MS Sans Serif", 13, true});
    struct Row {
      const wchar_t* label;
      KEditWindow* edit;
      char16_t password;
    } rows[] = {{L"Poznámka", &note_, 0}, {L"Jméno", &name_, 0},  {L"Cena", &price_, 0},
                {L"Sazba", &rate_, 0},    {L"Počet", &count_, 0}, {L"Heslo", &password_, u'*'}};
    int top = 12;
    int id = 100;
    for (const Row& row : rows) {
      panel_.AddLabel({id++, {16, top + 2, 100, 16}, row.label, label_font});
      ASSERT_TRUE(row.edit->Create({panel_.hwnd(), id++, {130, top, 260, 20}, u"", row.password}));
      TKEdit& e = row.edit->Edit();
      e.SetFont({u"MS Sans Serif", 13, true});
      e.ColorOnFocus = 0x00FFFFCC;  // light cyan, as the installation dialog has it
      top += 36;
    }
    name_.Edit().SetRequired(true);
    name_.Edit().CaseMode = controls::TCaseMode::cmProperCase;
    name_.Edit().OnClickButton = [this](TKEdit& sender) {
      ++clicks_;
      clicked_by_ = &sender;
    };
    price_.Edit().SetEditType(TTypeEdit::teCurrency);
    rate_.Edit().Number().Valid = true;
    rate_.Edit().Number().ValueMax = 100;
    rate_.Edit().SetEditType(TTypeEdit::teFloat);
    count_.Edit().SetEditType(TTypeEdit::teInteger);
    for (KEditWindow* e : {&name_, &note_, &price_, &rate_, &count_, &password_})
      e->Edit().Loaded();

    int w = 0, h = 0;
    host_->OuterSizeForClient(panel_.DesignWidth(), panel_.DesignHeight(), w, h);
    host_->setWindowSize(w, h);
    host_->WindowCenter();
    host_->SetCaption("Dorvex");
    panel_.ShowInFront();
    host_->Show();
    SetForegroundWindow(host_->hwnd());
    Pump(300);
    artifacts_ = ArtifactsFolder();
    Shot(L"edit_form_setup.bmp");
  }

  void TearDown() override {
    EXPECT_EQ(boxes_.Boxes().size(), expected_boxes_) << "message boxes shown";
    for (const Box& b : boxes_.Boxes())
      std::printf("box: %s / %s\n", Narrow(b.caption).c_str(), Narrow(b.text).c_str());
    if (host_ && host_->hwnd())
      DestroyWindow(host_->hwnd());
    Pump(50);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    InstallUi(nullptr);
  }

  // Clicks into an edit as a user does and checks that the focus got there.
  void ClickInto(KEditWindow& e) {
    user.Click(e.hwnd());
    if (GetFocus() != e.hwnd()) {
      // SendInput did not reach it: the messages the system sends for a
      // click, to the window under the pointer.
      std::printf("mouse fallback for control %d\n", GetDlgCtrlID(e.hwnd()));
      SendMessageW(e.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      SendMessageW(e.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }
    ASSERT_EQ(GetFocus(), e.hwnd())
        << "the click reached the control; focus on id " << GetDlgCtrlID(GetFocus());
  }

  void Shot(const wchar_t* name) {
    if (artifacts_.empty())
      return;
    RECT r;
    GetWindowRect(host_->hwnd(), &r);
    EXPECT_TRUE(SaveBmp(Capture(r), artifacts_ + L"\\" + name)) << Narrow(name);
  }

  win::WinUi ui_;
  std::unique_ptr<win::TTfrm_Main> host_;
  win::Panel panel_;
  KEditWindow name_, note_, price_, rate_, count_, password_;
  int clicks_ = 0;
  TKEdit* clicked_by_ = nullptr;
  std::wstring artifacts_;
  BoxWatcher boxes_;
  size_t expected_boxes_ = 0;
};

TEST_F(EditForm, TypingFocusKeysAndTheSelfDrawnNumber) {
  ASSERT_EQ(GetForegroundWindow(), host_->hwnd());
  ClickInto(price_);
  user.Type(L"1234567.5");
  EXPECT_EQ(WindowText(price_.hwnd()), L"1234567,5") << "a typed full stop arrives as a comma";
  // The focus colour, as the screen shows it.
  RECT r;
  GetWindowRect(price_.hwnd(), &r);
  const ScreenShot focused = Capture(r);
  ASSERT_FALSE(focused.pixels.empty());
  EXPECT_EQ(focused.At(2, 2), 0xCCFFFFu);
  Shot(L"edit_form_focused.bmp");

  user.Press(VK_RETURN);
  EXPECT_EQ(GetFocus(), rate_.hwnd()) << "Enter moves to the next control";
  EXPECT_EQ(WindowText(price_.hwnd()), L"1234567,50");
  EXPECT_EQ(price_.Edit().Value(), 1234567.5);
  Pump(200);
  EXPECT_EQ(price_.LastDrawnText(), u"1 234 567,50 Kč");
  // Drawn right-aligned on the window background: ink near the right edge,
  // none at the left.
  const ScreenShot unfocused = Capture(r);
  ASSERT_FALSE(unfocused.pixels.empty());
  EXPECT_NE(unfocused.At(1, 1), 0xCCFFFFu) << "the colour came back on exit";
  const auto [leftmost, rightmost] = InkColumns(unfocused);
  EXPECT_GT(rightmost, unfocused.width * 9 / 10);
  EXPECT_GT(leftmost, unfocused.width / 4);
  Shot(L"edit_form_unfocused.bmp");

  user.Press(VK_UP);
  EXPECT_EQ(GetFocus(), price_.hwnd()) << "Up moves to the previous control";
  EXPECT_EQ(WindowText(price_.hwnd()), L"1234567,50");
  user.Press(VK_DOWN);
  EXPECT_EQ(GetFocus(), rate_.hwnd()) << "Down moves to the next control";

  // Integer: separators are refused; the display adds the currency text.
  ClickInto(count_);
  user.Type(L"12.5");
  EXPECT_EQ(WindowText(count_.hwnd()), L"125");
  user.Press(VK_RETURN);
  Pump(150);
  EXPECT_EQ(count_.LastDrawnText(), u"125 Kč");

  // Password: asterisks on screen, the text inside.
  ClickInto(password_);
  user.Type(L"tajne");
  EXPECT_EQ(WindowText(password_.hwnd()), L"tajne");
  EXPECT_EQ(SendMessageW(password_.hwnd(), EM_GETPASSWORDCHAR, 0, 0), L'*');
}

TEST_F(EditForm, ButtonShownWhileFocusedAndClickedWithTheMouse) {
  ClickInto(note_);
  EXPECT_EQ(note_.ButtonHandle(), nullptr) << "no handler, no button";
  user.Type(L"x");
  ClickInto(name_);
  const HWND button = name_.ButtonHandle();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(IsWindowVisible(button));
  EXPECT_EQ(WindowText(button), L"\u00B7\u00B7");
  RECT er, br;
  GetWindowRect(name_.hwnd(), &er);
  GetWindowRect(button, &br);
  EXPECT_EQ(br.right, er.right) << "at the right edge";
  Shot(L"edit_form_button.bmp");

  user.Click(button);
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(clicked_by_, &name_.Edit()) << "the edit is the sender";
  EXPECT_EQ(GetFocus(), name_.hwnd()) << "the click gives the focus to the edit";

  user.Type(L"jan novak");
  EXPECT_EQ(WindowText(name_.hwnd()), L"Jan Novak");
  // Tab reaches the button, Space clicks it, Tab goes on and the button
  // goes with the focus.
  user.Press(VK_TAB);
  ASSERT_EQ(GetFocus(), name_.ButtonHandle());
  user.Press(VK_SPACE);
  EXPECT_EQ(clicks_, 2);
  EXPECT_EQ(GetFocus(), name_.hwnd()) << "a click gives the focus to the edit";
  user.Press(VK_TAB);
  ASSERT_EQ(GetFocus(), name_.ButtonHandle());
  user.Press(VK_TAB);
  EXPECT_EQ(GetFocus(), price_.hwnd());
  EXPECT_EQ(name_.ButtonHandle(), nullptr) << "the button goes when the edit is left";
  // Back with Shift+Tab; from the button Enter moves on as from the edit.
  user.Press(VK_TAB, true);
  EXPECT_EQ(GetFocus(), name_.hwnd());
  ASSERT_NE(name_.ButtonHandle(), nullptr);
  user.Press(VK_TAB);
  ASSERT_EQ(GetFocus(), name_.ButtonHandle());
  user.Press(VK_RETURN);
  EXPECT_EQ(GetFocus(), price_.hwnd());
  EXPECT_EQ(name_.ButtonHandle(), nullptr);
  EXPECT_EQ(clicks_, 2);
}

TEST_F(EditForm, RequiredFieldWarnsAndKeepsTheFocus) {
  ClickInto(name_);
  if (!artifacts_.empty())
    boxes_.SaveNextAs(artifacts_ + L"\\edit_form_required.bmp");
  user.Press(VK_DOWN);
  expected_boxes_ = 1;
  ASSERT_TRUE(boxes_.WaitFor(1));
  const std::vector<Box> seen = boxes_.Boxes();
  EXPECT_EQ(seen[0].text, L"Zadání položky je povinné !");
  EXPECT_EQ(seen[0].caption, L"Upozornění");
  EXPECT_EQ(GetFocus(), name_.hwnd()) << "the focus came back";
}

TEST_F(EditForm, FailedRangeCheckRestoresTheText) {
  ClickInto(rate_);
  user.Type(L"150");
  user.Press(VK_RETURN);
  expected_boxes_ = 1;
  ASSERT_TRUE(boxes_.WaitFor(1));
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Maximální číselná hodnota je \"100\"");
  EXPECT_EQ(WindowText(rate_.hwnd()), L"15") << "the text before the last key";
  EXPECT_EQ(GetFocus(), rate_.hwnd());
  user.Press(VK_BACK);
  user.Press(VK_RETURN);
  Pump(100);
  EXPECT_EQ(WindowText(rate_.hwnd()), L"1,00");
  EXPECT_EQ(GetFocus(), count_.hwnd());
}

// A text field aligned right is left-aligned by its entry; aligned right
// again once left, it draws its text at the right edge.
TEST_F(EditForm, AlignmentSetAgainAfterEntryDrawsTheTextRightAligned) {
  ClickInto(price_);
  note_.Edit().SetAlignment(controls::TAlignment::taRightJustify);
  ClickInto(note_);
  user.Type(L"abc");
  ClickInto(price_);
  note_.Edit().SetAlignment(controls::TAlignment::taRightJustify);
  Pump(200);
  EXPECT_EQ(note_.LastDrawnText(), u"abc") << "the field draws its text itself";
  RECT r;
  GetWindowRect(note_.hwnd(), &r);
  const ScreenShot shot = Capture(r);
  ASSERT_FALSE(shot.pixels.empty());
  const auto [leftmost, rightmost] = InkColumns(shot);
  EXPECT_GT(rightmost, shot.width * 9 / 10);
  EXPECT_GT(leftmost, shot.width / 2);
}

}  // namespace
}  // namespace dorvex::test
