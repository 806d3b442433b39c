// The host window in this process: first showing, key preview, sizing.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "app/host_window_win.h"
#include "app/ui_win.h"
#include "base/panel_win.h"
#include "base/ui.h"
#include "base/window_win.h"
#include "common/command_line.h"
#include "scripted_form.h"

namespace dorvex::win {
namespace {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT)
      return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps until WM_QUIT arrives (or a limit of attempts); true when it did.
bool PumpUntilQuit(TTfrm_Main& host) {
  for (int i = 0; i < 200; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT)
        return true;
      if (host.PreTranslate(msg))
        continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return false;
}

TEST(HostWindow, FirstShowingRunsAtOnceOrAfterTheWindowIsUp) {
  struct Case {
    const char* command_line;
    bool at_once;
  } cases[] = {{"Dorvex.exe", true},
               {"Dorvex.exe /r a b c d e f g", true},
               {"Dorvex.exe /r a b c d e f g 0", false}};
  for (const Case& c : cases) {
    SetProcessCommandLine(CommandLine(c.command_line));
    int runs = 0;
    bool visible_when_run = false;
    TTfrm_Main* self = nullptr;
    TTfrm_Main host([&] {
      ++runs;
      visible_when_run = IsWindowVisible(self->hwnd());
    });
    self = &host;
    ASSERT_TRUE(host.Create(nullptr));
    host.Show();
    EXPECT_EQ(runs, c.at_once ? 1 : 0) << c.command_line;
    EXPECT_TRUE(IsWindowVisible(host.hwnd()));
    EXPECT_FALSE(host.firstShow());
    Pump();
    EXPECT_EQ(runs, 1) << c.command_line;  // WM_USER + 1 ran it once the window was up
    EXPECT_EQ(visible_when_run, !c.at_once) << c.command_line;
    host.Show();  // a later showing does nothing
    EXPECT_EQ(runs, 1);
    DestroyWindow(host.hwnd());
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
}

TEST(HostWindow, DesignValuesAndCentring) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  wchar_t caption[64];
  GetWindowTextW(host.hwnd(), caption, 64);
  EXPECT_STREQ(caption, L"Spouštím Dorvex");
  wchar_t cls[64];
  GetClassNameW(host.hwnd(), cls, 64);
  EXPECT_STREQ(cls, L"TTfrm_Main");
  RECT client;
  GetClientRect(host.hwnd(), &client);
  EXPECT_EQ(client.right, 598);
  EXPECT_EQ(client.bottom, 283);

  host.setWindowSize(617, 140);
  host.WindowCenter();
  RECT r;
  GetWindowRect(host.hwnd(), &r);
  EXPECT_EQ(r.right - r.left, 617);
  EXPECT_EQ(r.bottom - r.top, 140);
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 617 / 2);
  EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) / 2 - 140 / 2);
  DestroyWindow(host.hwnd());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST(HostWindow, EnterMovesTheFocusAndEscapeEndsTheProgram) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  HWND first = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20,
                               host.hwnd(), nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40, 100,
                                20, host.hwnd(), nullptr, nullptr, nullptr);
  host.Show();
  SetForegroundWindow(host.hwnd());
  SetFocus(first);
  ASSERT_EQ(GetFocus(), first);

  MSG enter{first, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(host.PreTranslate(enter));
  EXPECT_EQ(GetFocus(), second);

  MSG other{second, WM_KEYDOWN, 'A', 0, 0, {}};
  EXPECT_FALSE(host.PreTranslate(other));

  MSG escape{second, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(host.PreTranslate(escape));
  EXPECT_TRUE(PumpUntilQuit(host));
  EXPECT_EQ(host.hwnd(), nullptr);  // closed and destroyed
}

TEST(HostWindow, EscapeDuringAModalShowingCancelsIt) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  PostMessageW(host.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(host.ShowModal(), IDCANCEL);
  EXPECT_NE(host.hwnd(), nullptr);  // still there, only hidden
  EXPECT_FALSE(IsWindowVisible(host.hwnd()));
  host.SetModalResult(0);
  PostMessageW(host.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(host.ShowModal(), IDCANCEL);
  DestroyWindow(host.hwnd());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// A WM_QUIT that arrives while the host (the closing notice) or a form (the
// database search) is shown modally ends that showing and reaches the main
// loop with its exit code, so the program ends as it was asked to.
TEST(HostWindow, QuitDuringAModalShowingReachesTheMainLoopWithItsCode) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  Panel form;
  ASSERT_TRUE(form.CreateForm(host.hwnd(), {nullptr, L"DorvexTestForm", L"Formulář", 200, 100}));
  const struct {
    const char* what;
    std::function<int()> show_modal;
    HWND window;
    int code;
  } cases[] = {
      {"the host", [&] { return host.ShowModal(); }, host.hwnd(), 7},
      {"a form", [&] { return form.ShowModal(); }, form.hwnd(), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.Show();
    PostQuitMessage(c.code);
    EXPECT_EQ(c.show_modal(), IDCANCEL);
    EXPECT_FALSE(IsWindowVisible(c.window)) << "hidden after the modal showing";
    EXPECT_TRUE(IsWindowEnabled(host.hwnd()));
    WinUi main_loop;
    EXPECT_EQ(main_loop.Run(), c.code);
  }
  DestroyWindow(host.hwnd());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

using test::ScriptedForm;

// A form shown modally from within another form's modal showing, both
// owned by the host: the host stays disabled until the outer showing ends.
TEST(HostWindow, NestedModalFormsLeaveTheOwnerDisabledUntilTheOuterEnds) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  host.Show();
  ScriptedForm outer;
  Panel inner;
  ASSERT_TRUE(outer.CreateForm(host.hwnd(), {nullptr, L"DorvexTestForm", L"Vnější", 200, 100}));
  ASSERT_TRUE(inner.CreateForm(host.hwnd(), {nullptr, L"DorvexTestForm", L"Vnitřní", 150, 80}));
  int inner_result = 0;
  bool host_enabled_after_inner = true;
  outer.on_app = [&] {
    PostMessageW(inner.hwnd(), WM_CLOSE, 0, 0);
    inner_result = inner.ShowModal();
    host_enabled_after_inner = IsWindowEnabled(host.hwnd()) != 0;
    outer.SetModalResult(IDOK);
  };
  PostMessageW(outer.hwnd(), WM_APP, 0, 0);
  EXPECT_EQ(outer.ShowModal(), IDOK);
  EXPECT_EQ(inner_result, IDCANCEL);
  EXPECT_FALSE(host_enabled_after_inner) << "the outer form is still modal";
  EXPECT_TRUE(IsWindowEnabled(host.hwnd()));
  DestroyWindow(host.hwnd());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// A form destroyed during its modal showing ends it with the cancel
// result, and the host takes input again.
TEST(HostWindow, FormDestroyedDuringItsModalShowingGivesTheHostBack) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  host.Show();
  ScriptedForm form;
  ASSERT_TRUE(form.CreateForm(host.hwnd(), {nullptr, L"DorvexTestForm", L"Formulář", 200, 100}));
  form.on_app = [&] { DestroyWindow(form.hwnd()); };
  PostMessageW(form.hwnd(), WM_APP, 0, 0);
  EXPECT_EQ(form.ShowModal(), IDCANCEL);
  EXPECT_EQ(form.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(host.hwnd()));
  DestroyWindow(host.hwnd());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// A panel embedded the way later screens are: Tab, Enter and the host's
// focus reach its controls, its button's click reaches its handler, and
// the host is sized to the panel's design size at the host's DPI.
TEST(HostWindow, EmbeddedPanelGetsKeysFocusAndCommands) {
  SetProcessCommandLine(CommandLine("Dorvex.exe x"));
  TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  Panel panel;
  ASSERT_TRUE(panel.CreatePanel({host.hwnd(), L"DorvexTestPanel", L"", 300, 120}));
  HWND first = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20,
                               panel.hwnd(), nullptr, nullptr, nullptr);
  int clicks = 0;
  HWND button = panel.AddButton({7, {10, 40, 80, 24}, L"Pokračovat"}, [&] { ++clicks; });
  ASSERT_TRUE(button);
  wchar_t caption[32];
  GetWindowTextW(button, caption, 32);
  EXPECT_STREQ(caption, L"Pokračovat") << "a screen reader reads the caption";

  int w = 0, h = 0;
  host.OuterSizeForClient(300, 120, w, h);
  RECT expected{0, 0, Scale(300, host.Dpi()), Scale(120, host.Dpi())};
  AdjustWindowRectEx(&expected, GetWindowLongW(host.hwnd(), GWL_STYLE), FALSE,
                     GetWindowLongW(host.hwnd(), GWL_EXSTYLE));
  EXPECT_EQ(w, expected.right - expected.left);
  EXPECT_EQ(h, expected.bottom - expected.top);
  host.setWindowSize(w, h);
  panel.ShowInFront();
  host.Show();
  SetForegroundWindow(host.hwnd());
  SetFocus(host.hwnd());
  EXPECT_EQ(GetFocus(), first) << "the host hands its focus to the panel's first control";

  MSG tab{first, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_TRUE(PreTranslateMessage(tab));
  EXPECT_EQ(GetFocus(), button);
  MSG enter{button, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(PreTranslateMessage(enter));
  EXPECT_EQ(GetFocus(), first) << "Enter moves on, round to the first control";

  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  RECT client;
  GetClientRect(host.hwnd(), &client);
  RECT inside;
  GetWindowRect(panel.hwnd(), &inside);
  MapWindowPoints(nullptr, host.hwnd(), reinterpret_cast<POINT*>(&inside), 2);
  EXPECT_LE(inside.right, client.right);
  EXPECT_LE(inside.bottom, client.bottom);
  DestroyWindow(host.hwnd());
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace
}  // namespace dorvex::win
