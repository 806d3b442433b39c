// The window layer with the program's screens in the real host: the name a
// screen reader gives every control, the move to a screen of another DPI,
// and the owner of the program's message boxes.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/data_module.h"
#include "app/host_window_win.h"
#include "app/ui_win.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/panel_win.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "common/command_line.h"
#include "install/database_search_win.h"
#include "install/install_dialog_win.h"
#include "install_fakes.h"
#include "procctl/closing_notice.h"
#include "scripted_form.h"
#include "sync/progress_panel.h"
#include "win_test_support.h"

namespace dorvex {
namespace {

std::wstring TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  return cls;
}

bool IsClass(HWND hwnd, const wchar_t* cls) {
  return lstrcmpiW(ClassOf(hwnd).c_str(), cls) == 0;
}

void Pump() {
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT)
        return;
      win::DispatchLoopMessage(msg);
    }
    Sleep(10);
  }
}

class StillClock : public Clock {
 public:
  LocalTime Now() override { return {}; }
  int64_t NowMs() override { return 0; }
};

// The host with one of the program's screens embedded in it, each as the
// run shows it.
class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessDPIAware();
    SetProcessCommandLine(CommandLine("Dorvex.exe x"));
    host_.emplace([] {});
    ASSERT_TRUE(host_->Create(nullptr));
  }
  void TearDown() override {
    dialog_view_.reset();
    dialog_.reset();
    search_form_.reset();
    progress_.reset();
    ReleaseClosingNotice();
    if (host_->hwnd())
      DestroyWindow(host_->hwnd());
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  HWND Host() const { return host_->hwnd(); }

  HWND ShowDialog() {
    dialog_ = std::make_unique<TFrm_SRV_PASSWORD>(data_, "Dorvex.exe", shell_, RealFileSystem());
    dialog_view_ = std::make_unique<InstallDialogWindow>(*dialog_, *host_);
    if (!dialog_view_->Create())
      return nullptr;
    dialog_view_->Embed();
    host_->Show();
    Pump();
    return dialog_view_->hwnd();
  }

  HWND ShowProgressPanel() {
    progress_ = std::make_unique<TFrm_Reinstalace>(clock_, CreateProgressPanelView(*host_), ",");
    int w = 0, h = 0;
    host_->OuterSizeForClient(kPanelWidth, kPanelHeight, w, h);
    host_->setWindowSize(w, h);
    host_->WindowCenter();
    host_->SetCaption("Dorvex");
    progress_->L_Sablona.SetCaption(" Reinstaluje se soubor: ");
    progress_->SetSoubor("MODUL.BPL");
    progress_->Setverze("Zkompilováno dne:202601011200");
    progress_->Show();
    progress_->SetVelikost(1572864);
    progress_->PrgC.SetPosition(40);
    progress_->Repaint();
    host_->Show();
    Pump();
    return FindWindowExW(Host(), nullptr, kPanelWindowClass, nullptr);
  }

  HWND ShowClosingNotice() {
    TFrm_Compile& notice = EmbedClosingNotice(*host_, {});
    notice.L_Compile.SetCaption(kTextZaviram);
    notice.SetButtonsVisible(true);
    notice.Repaint();
    notice.Show();
    host_->SetVisible(true);
    Pump();
    return FindWindowExW(Host(), nullptr, kNoticeWindowClass, nullptr);
  }

  // The search form on screen (not modally: nothing waits for it here).
  HWND ShowSearchForm() {
    search_form_ = std::make_unique<SearchFormWindow>();
    if (!search_form_->Create(Host()))
      return nullptr;
    ShowWindow(search_form_->hwnd(), SW_SHOWNA);
    Pump();
    return search_form_->hwnd();
  }

  std::optional<win::TTfrm_Main> host_;
  test::InstallSteps steps_;
  TFrm_Data_Inst data_{steps_, CommandLine("Dorvex.exe")};
  test::FakeShell shell_;
  std::unique_ptr<TFrm_SRV_PASSWORD> dialog_;
  std::unique_ptr<InstallDialogWindow> dialog_view_;
  std::unique_ptr<SearchFormWindow> search_form_;
  StillClock clock_;
  std::unique_ptr<TFrm_Reinstalace> progress_;
};

// A label: a static control that shows a text (not a picture).
bool IsLabel(HWND hwnd) {
  return IsClass(hwnd, L"STATIC") && (GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP;
}

// The name a screen reader gives a control: its own text, except for a
// field the user types in (an edit, a combo box), whose text is its value;
// that, and a control without a text, is named by the label created just
// before it (the sibling above it). A window inside a control (the combo
// box's field) goes by that control's name.
std::wstring AccessibleName(HWND control, HWND screen) {
  const bool value_field = IsClass(control, L"EDIT") || IsClass(control, L"COMBOBOX");
  if (!value_field) {
    if (std::wstring text = TextOf(control); !text.empty())
      return text;
  }
  if (HWND before = GetWindow(control, GW_HWNDPREV); before && IsLabel(before))
    return TextOf(before);
  HWND parent = GetParent(control);
  if (parent && parent != screen)
    return AccessibleName(parent, screen);
  return {};
}

BOOL CALLBACK CollectVisible(HWND w, LPARAM lp) {
  if (IsWindowVisible(w))
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}

// Every control on screen in `screen`, at any depth.
std::vector<HWND> VisibleControls(HWND screen) {
  std::vector<HWND> all;
  EnumChildWindows(screen, CollectVisible, reinterpret_cast<LPARAM>(&all));
  return all;
}

TEST_F(Screens, EveryControlOnScreenHasAName) {
  const struct {
    const char* screen;
    std::function<HWND()> show;
  } screens[] = {
      {"installation dialog", [this] { return ShowDialog(); }},
      {"progress panel", [this] { return ShowProgressPanel(); }},
      {"closing notice", [this] { return ShowClosingNotice(); }},
      {"database search form", [this] { return ShowSearchForm(); }},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.screen);
    const HWND screen = s.show();
    ASSERT_TRUE(screen);
    if (dialog_view_ && screen == dialog_view_->hwnd()) {
      // The folder field's "··" button is there while the field has the
      // focus.
      SetForegroundWindow(Host());
      SetFocus(GetDlgItem(screen, install_dialog_win::kIdCestaTavou));
      Pump();
    }
    const std::vector<HWND> controls = VisibleControls(screen);
    EXPECT_GT(controls.size(), 2u);
    for (HWND c : controls) {
      EXPECT_FALSE(AccessibleName(c, screen).empty())
          << Narrow(ClassOf(c)) << " id " << GetDlgCtrlID(c) << " in "
          << GetDlgCtrlID(GetParent(c));
    }
    // Owner-drawn controls draw their text themselves and keep it.
    for (HWND c : controls) {
      if (IsClass(c, L"BUTTON") && (GetWindowLongW(c, GWL_STYLE) & 0x0F) == BS_OWNERDRAW) {
        EXPECT_FALSE(TextOf(c).empty()) << "owner-drawn id " << GetDlgCtrlID(c);
      }
    }
    if (screen != Host() && GetParent(screen) == Host())
      ShowWindow(screen, SW_HIDE);
  }
}

RECT InParent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  return lf;
}

int TextWidth(HWND control) {
  const std::wstring text = TextOf(control);
  win::ScopedGetDc dc(control);
  win::ScopedSelectObject font(dc.Get(),
                               reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The installation dialog moved to a screen of another DPI and back: the
// host takes the suggested rectangle, and every kind of control the
// dialog has is laid out at the new DPI: the labels sized to their texts,
// the validating edits with their button, the check box and the link.
TEST_F(Screens, DialogFollowsAMoveToAnotherDpi) {
  using namespace install_dialog_win;
  const HWND dialog = ShowDialog();
  ASSERT_TRUE(dialog);
  const UINT dpi = host_->Dpi();
  const HWND folder = GetDlgItem(dialog, kIdCestaTavou);
  SetForegroundWindow(Host());
  SetFocus(folder);
  Pump();
  ASSERT_TRUE(GetWindow(folder, GW_CHILD)) << "the folder field's button";

  for (const UINT to : {dpi * 3 / 2, dpi}) {
    SCOPED_TRACE(to);
    RECT before;
    GetWindowRect(Host(), &before);
    const auto scaled = [&](LONG v) {
      return MulDiv(v, static_cast<int>(to), static_cast<int>(host_->Dpi()));
    };
    const RECT suggested{before.left, before.top, before.left + scaled(before.right - before.left),
                         before.top + scaled(before.bottom - before.top)};
    SendMessageW(Host(), WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    Pump();

    RECT now;
    GetWindowRect(Host(), &now);
    EXPECT_TRUE(EqualRect(&now, &suggested)) << "the host took the suggested rectangle";
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, win::Scale(install_dialog::kClientWidth, to));
    EXPECT_EQ(client.bottom, win::Scale(install_dialog::kClientHeight, to));

    const HWND server = GetDlgItem(dialog, kIdServer);
    const RECT e = InParent(server);
    EXPECT_EQ(e.left, win::Scale(421, to));
    EXPECT_EQ(e.top, win::Scale(42, to));
    EXPECT_EQ(e.right - e.left, win::Scale(156, to));
    EXPECT_EQ(e.bottom - e.top, win::Scale(kEditHeight, to));
    EXPECT_EQ(FontOf(server).lfHeight, -win::Scale(13, to));

    const HWND button = GetWindow(folder, GW_CHILD);
    const RECT f = InParent(folder);
    RECT b{};
    GetWindowRect(button, &b);
    MapWindowPoints(nullptr, folder, reinterpret_cast<POINT*>(&b), 2);
    EXPECT_EQ(b.right, f.right - f.left) << "the button at the field's right edge";
    EXPECT_EQ(b.right - b.left, win::Scale(15, to));

    const HWND label = GetDlgItem(dialog, kIdFirstLabel + 1);  // "Server"
    const RECT l = InParent(label);
    EXPECT_EQ(l.left, win::Scale(217, to));
    EXPECT_EQ(l.top, win::Scale(38, to));
    EXPECT_EQ(l.right - l.left, TextWidth(label)) << "sized to its text in the new font";
    EXPECT_EQ(FontOf(label).lfHeight, -win::Scale(13, to));
    EXPECT_EQ(FontOf(label).lfWeight, FW_BOLD);

    const HWND check = GetDlgItem(dialog, kIdAutentifikace);
    const RECT c = InParent(check);
    EXPECT_EQ(c.right, win::Scale(304 + 273, to)) << "the box at the edits' right edge";
    EXPECT_GE(c.right - c.left, TextWidth(check)) << "the caption fits";

    const HWND link = GetDlgItem(dialog, kIdOdkaz);
    EXPECT_EQ(FontOf(link).lfHeight, -win::Scale(11, to));
    EXPECT_TRUE(FontOf(link).lfUnderline);
    EXPECT_GT(InParent(link).right - InParent(link).left, TextWidth(link));

    const std::wstring artifacts = test::ArtifactsFolder();
    if (!artifacts.empty() && to != dpi) {
      EXPECT_TRUE(test::SaveBmp(test::Capture(now), artifacts + L"\\install_dialog_" +
                                                        std::to_wstring(dpi) + L"dpi_moved_to_" +
                                                        std::to_wstring(to) + L"dpi.bmp"));
    }
  }
}

BOOL CALLBACK FindMessageBox(HWND w, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == GetCurrentProcessId() && IsClass(w, L"#32770") && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
  }
  return TRUE;
}

// Closes the next message box of this process as its OK button does, once
// it has noted the box's owner and place.
class BoxCloser {
 public:
  BoxCloser() : thread_([this] { Run(); }) {}
  ~BoxCloser() {
    if (thread_.joinable())
      thread_.join();
  }
  // Waits for the closer; true when it saw a box.
  bool Seen() {
    thread_.join();
    return seen_;
  }
  HWND owner = nullptr;
  RECT rect{};

 private:
  void Run() {
    for (int i = 0; i < 400; ++i) {
      HWND box = nullptr;
      EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&box));
      if (box) {
        owner = GetWindow(box, GW_OWNER);
        GetWindowRect(box, &rect);
        seen_ = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(25);
    }
  }
  bool seen_ = false;
  std::thread thread_;
};

using test::ScriptedForm;

// A message box belongs to the window the user works in: nothing while no
// window of ours is on screen, the host, or the modal form in front of it.
// It stands in the middle of the screen, and a form under it takes input
// again when it closes, while the host stays disabled behind the form.
TEST_F(Screens, MessageBoxBelongsToTheWindowInFront) {
  ScriptedForm form;
  ASSERT_TRUE(form.CreateForm(Host(), {nullptr, L"DorvexTestForm", L"Formulář", 300, 120}));
  win::WinUi ui;
  const auto show_box = [&ui] {
    return ui.ShowMessage("Zpráva", "Dorvex", MsgIcon::kInformation, MsgButtons::kOk);
  };
  const struct {
    const char* what;
    bool host_shown;
    bool in_form;
    HWND owner;
  } cases[] = {
      {"nothing on screen", false, false, nullptr},
      {"the host", true, false, Host()},
      {"a modal form", true, true, form.hwnd()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->SetVisible(c.host_shown);
    if (c.host_shown)
      SetForegroundWindow(Host());
    Pump();
    BoxCloser closer;
    bool form_enabled_after = false;
    bool host_enabled_after = true;
    if (c.in_form) {
      form.on_app = [&] {
        show_box();
        form_enabled_after = IsWindowEnabled(form.hwnd()) != 0;
        host_enabled_after = IsWindowEnabled(Host()) != 0;
        form.SetModalResult(IDOK);
      };
      PostMessageW(form.hwnd(), WM_APP, 0, 0);
      EXPECT_EQ(form.ShowModal(), IDOK);
      EXPECT_TRUE(form_enabled_after) << "the form takes input again";
      EXPECT_FALSE(host_enabled_after) << "the host stays behind the modal form";
    } else {
      EXPECT_EQ(show_box(), MsgResult::kOk);
    }
    ASSERT_TRUE(closer.Seen());
    EXPECT_EQ(closer.owner, c.owner);
    const int screen_x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int screen_y = GetSystemMetrics(SM_CYSCREEN) / 2;
    EXPECT_NEAR((closer.rect.left + closer.rect.right) / 2, screen_x, 1);
    EXPECT_NEAR((closer.rect.top + closer.rect.bottom) / 2, screen_y, 1);
  }
}

}  // namespace
}  // namespace dorvex
