// The Windows process seam against the substitute client: Toolhelp
// snapshots with the program's folder, the client's main window among the
// process's top-level windows, WM_CLOSE, WM_QUIT and the forced end, all
// through the process held by its handle; a window that is not the held
// process's own gets nothing. Folders compare ignoring case. Then the
// closing step over real clients, with the user's choices scripted and the
// pauses cut short to the moment the clients are gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/client_facts.h"
#include "common/host.h"
#include "procctl/client_folder.h"
#include "procctl/closing_step.h"
#include "procctl/processes.h"
#include "scripted_host.h"
#include "test_support.h"
#include "win_test_support.h"

namespace dorvex {
namespace {

// A substitute client started from a copy in `folder`, with extra
// environment variables; waited for until its record is written.
class Client {
 public:
  Client(const std::wstring& folder, test::ExtraEnvironment env) {
    CreateDirectoryW(folder.c_str(), nullptr);
    exe_ = folder + L"\\TAVO.EXE";
    CopyFileW(test::WindowsPath("DORVEX_BINARY_DIR").append(L"\\client\\TAVO.EXE").c_str(),
              exe_.c_str(), TRUE);
    record_ = folder + L"\\record" + std::to_wstring(counter_++) + L".txt";
    env.push_back({L"TAVO_RECORD", record_.c_str()});
    process_ = test::Start(exe_, L"", folder, env);
    for (int i = 0; i < 400 && GetFileAttributesW(record_.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
      Sleep(50);
    }
  }
  ~Client() { test::Kill(process_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ProcessId pid() const { return process_.pid; }
  const std::wstring& exe() const { return exe_; }
  bool Running() const { return WaitForSingleObject(process_.handle, 0) == WAIT_TIMEOUT; }
  // Exit code, or STILL_ACTIVE when it did not end within `ms`.
  DWORD WaitForEnd(int ms) const { return test::WaitForExit(process_, ms); }

 private:
  static inline int counter_ = 0;
  std::wstring exe_;
  std::wstring record_;
  test::Process process_;
};

class WinProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring client = test::WindowsPath("DORVEX_BINARY_DIR") + L"\\client\\TAVO.EXE";
    if (test::WindowsPath("DORVEX_BINARY_DIR").empty() ||
        GetFileAttributesW(client.c_str()) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "the substitute client is not built";
    }
  }
  // A folder name with a space and a Czech letter, as on a workstation.
  std::wstring Folder(const std::wstring& name) const { return Widen(dir_.path()) + L"\\" + name; }

  test::TempDir dir_;
  Processes& processes_ = SystemProcesses();
};

WindowInfo MainWindow(HeldProcess& held) {
  for (int i = 0; i < 100; ++i) {
    for (const WindowInfo& w : held.TopLevelWindows()) {
      if (UpperAscii(w.class_name) == client::kMainWindowClass)
        return w;
    }
    Sleep(50);
  }
  return {};
}

WindowInfo MainWindow(Processes& processes, ProcessId pid) {
  const auto held = processes.Open(pid);
  return held ? MainWindow(*held) : WindowInfo{};
}

TEST_F(WinProcesses, FindsTheClientWithItsFolderAndMainWindow) {
  Client client(Folder(L"Klient Tavo č"), {});
  ASSERT_TRUE(client.Running());
  const auto list = processes_.ListProcesses();
  ASSERT_TRUE(list.has_value());
  const auto it = std::find_if(list->begin(), list->end(),
                               [&](const ProcessInfo& p) { return p.pid == client.pid(); });
  ASSERT_NE(it, list->end());
  EXPECT_EQ(UpperAscii(it->exe_name), "TAVO.EXE");
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->pid(), client.pid());
  const auto modules = held->ModulePaths();
  ASSERT_TRUE(modules.has_value());
  ASSERT_FALSE(modules->empty());
  EXPECT_EQ(UpperAscii(modules->front()), UpperAscii(Narrow(client.exe())));
  // The folder as the command line may spell it, in another case.
  EXPECT_TRUE(SamePathText(FolderWithSeparator(modules->front()),
                           ClosingFolder(Narrow(Folder(L"klient tavo Č")))));

  const WindowInfo main = MainWindow(*held);
  ASSERT_NE(main.id, 0u);
  EXPECT_TRUE(held->PostClose(main));
  EXPECT_EQ(client.WaitForEnd(10000), 0u);
  EXPECT_FALSE(held->ModulePaths().has_value());
  EXPECT_TRUE(held->TopLevelWindows().empty());
  EXPECT_FALSE(held->PostQuit(main));
}

TEST_F(WinProcesses, RefusingClientEndsOnTheQuitRequest) {
  Client client(Folder(L"Klient"), {{L"TAVO_REFUSE_CLOSE", L"1"}});
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  const WindowInfo main = MainWindow(*held);
  ASSERT_NE(main.id, 0u);
  EXPECT_TRUE(held->PostClose(main));
  EXPECT_EQ(client.WaitForEnd(300), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(held->PostQuit(main));
  EXPECT_EQ(client.WaitForEnd(10000), 0u);
}

// The held handle is what is ended: exit code 1 from TerminateProcess; once
// the process has ended, nothing more is done to anybody.
TEST_F(WinProcesses, ClientWithoutWindowOnlyEndsWhenForced) {
  Client client(Folder(L"Klient"), {{L"TAVO_NO_WINDOW", L"1"}});
  ASSERT_TRUE(client.Running());
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  Sleep(300);
  for (const WindowInfo& w : held->TopLevelWindows())
    EXPECT_NE(UpperAscii(w.class_name), client::kMainWindowClass);
  EXPECT_TRUE(held->ModulePaths().has_value());
  EXPECT_FALSE(held->ForceEnd());
  EXPECT_EQ(client.WaitForEnd(10000), 1u);
  EXPECT_EQ(held->ForceEnd(), std::errc::no_such_process);
  EXPECT_FALSE(held->ModulePaths().has_value());
  EXPECT_EQ(processes_.Open(0x7ffffff0), nullptr);
}

int g_stranger_closes = 0;

LRESULT CALLBACK StrangerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE)
    ++g_stranger_closes;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A window handle found a while ago may be another process's window by the
// time the answer comes: only a window that still belongs to the held
// process, with the class it was found with, gets a message.
TEST_F(WinProcesses, OnlyAWindowOfTheHeldProcessGetsAMessage) {
  Client client(Folder(L"Klient"), {{L"TAVO_REFUSE_CLOSE", L"1"}});
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  const WindowInfo main = MainWindow(*held);
  ASSERT_NE(main.id, 0u);

  // A window of this process with the client's class, standing for a
  // handle that has gone to another process.
  g_stranger_closes = 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = StrangerProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TFRM_MAIN_TAVO";
  ASSERT_TRUE(RegisterClassW(&wc));
  const HWND stranger = CreateWindowExW(0, L"TFRM_MAIN_TAVO", L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                        nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(stranger, nullptr);
  const WindowInfo strangers{reinterpret_cast<WindowId>(stranger), "TFRM_MAIN_TAVO"};
  EXPECT_FALSE(held->PostClose(strangers));
  EXPECT_FALSE(held->PostQuit(strangers));
  // The client's own window, but recorded with another class.
  EXPECT_FALSE(held->PostQuit({main.id, "TApplication"}));
  MSG msg;
  bool quit = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    quit = quit || msg.message == WM_QUIT;
    DispatchMessageW(&msg);
  }
  EXPECT_FALSE(quit);
  EXPECT_EQ(g_stranger_closes, 0);
  DestroyWindow(stranger);
  UnregisterClassW(L"TFRM_MAIN_TAVO", wc.hInstance);
  EXPECT_EQ(client.WaitForEnd(300), static_cast<DWORD>(STILL_ACTIVE));
  // Its own main window, as found, does get it.
  EXPECT_TRUE(held->PostQuit(main));
  EXPECT_EQ(client.WaitForEnd(10000), 0u);
}

TEST_F(WinProcesses, FoldersCompareIgnoringCaseInFullLongUpperCaseForm) {
  const std::wstring folder = Folder(L"Klient Tavo č");
  CreateDirectoryW(folder.c_str(), nullptr);
  // The temporary folder is plain ASCII; the rest is written out.
  const std::string expected = UpperAscii(dir_.path()) + "\\KLIENT TAVO Č\\";
  EXPECT_EQ(ClosingFolder(Narrow(folder)), expected);
  wchar_t short_path[MAX_PATH] = {};
  if (GetShortPathNameW(folder.c_str(), short_path, MAX_PATH) > 0 && folder != short_path) {
    EXPECT_EQ(ClosingFolder(Narrow(short_path)), expected);
  }
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"c:\\klient tavo č\\", "C:\\KLIENT TAVO Č\\", true},
               {"C:\\Tavo\\", "c:\\tAVO\\", true},
               {"C:\\Tavo\\", "C:\\Tavo2\\", false},
               {"C:\\Tavo č\\", "C:\\Tavo c\\", false}};
  for (const auto& t : cases)
    EXPECT_EQ(SamePathText(t.a, t.b), t.same) << t.a << " " << t.b;
}

class NoView final : public ClosingNoticeView {
 public:
  void Show(TFrm_Compile&) override {}
  void Update(const TFrm_Compile&) override {}
  void Repaint(const TFrm_Compile&) override {}
};

TEST_F(WinProcesses, ClosingStepOverRealClients) {
  Client closes(Folder(L"Klient"), {});
  Client refuses(Folder(L"Klient"), {{L"TAVO_REFUSE_CLOSE", L"1"}});
  Client windowless(Folder(L"Klient"), {{L"TAVO_NO_WINDOW", L"1"}});
  Client elsewhere(Folder(L"Jinde"), {});
  ASSERT_NE(MainWindow(processes_, closes.pid()).id, 0u);
  ASSERT_NE(MainWindow(processes_, refuses.pid()).id, 0u);
  ASSERT_NE(MainWindow(processes_, elsewhere.pid()).id, 0u);

  test::ScriptedHost host;
  host.answers = {test::PressUkoncitTavo, test::PressUkoncitTavo};
  test::ScriptedUi ui;
  test::CapturedLog log;
  std::vector<int> pauses;
  ClosingContext ctx{host,
                     processes_,
                     ui,
                     [&](int ms) {
                       pauses.push_back(ms);
                       // Instead of the whole pause: until the clients that
                       // are going have gone.
                       if (ms == kQuietPauseMs) {
                         closes.WaitForEnd(10000);
                       } else {
                         refuses.WaitForEnd(10000);
                         windowless.WaitForEnd(10000);
                       }
                     },
                     ClosingFolder(Narrow(Folder(L"Klient"))),
                     [](Host&) { return std::make_unique<NoView>(); }};
  EXPECT_TRUE(ZavriBeziciKlienty(ctx));
  ReleaseClosingNotice();
  EXPECT_EQ(host.questions, 2);
  EXPECT_EQ(pauses, (std::vector<int>{kQuietPauseMs, kRecheckPauseMs}));
  EXPECT_EQ(closes.WaitForEnd(0), 0u);
  EXPECT_EQ(refuses.WaitForEnd(0), 0u);
  EXPECT_EQ(windowless.WaitForEnd(0), 1u);
  EXPECT_TRUE(elsewhere.Running());
  EXPECT_EQ(log.Messages().back(),
            "Ve složce " + ctx.folder + " neběží žádný klient TAVO.EXE: reinstalace pokračuje");
}

// While the question is on screen the client ends (the user closes it):
// the answer "Ukončit program TAVO" ends nothing, and the run goes on.
TEST_F(WinProcesses, TheAnswerEndsNothingWhenTheClientEndedMeanwhile) {
  Client windowless(Folder(L"Klient"), {{L"TAVO_NO_WINDOW", L"1"}});
  ASSERT_TRUE(windowless.Running());
  test::ScriptedHost host;
  host.answers = {[&](TFrm_Compile& panel) {
    const auto other = processes_.Open(windowless.pid());
    ASSERT_NE(other, nullptr);
    ASSERT_FALSE(other->ForceEnd());
    ASSERT_EQ(windowless.WaitForEnd(10000), 1u);
    panel.bUkoncitTavo.Click();
  }};
  test::ScriptedUi ui;
  test::CapturedLog log;
  ClosingContext ctx{host,
                     processes_,
                     ui,
                     [](int) {},
                     ClosingFolder(Narrow(Folder(L"Klient"))),
                     [](Host&) { return std::make_unique<NoView>(); }};
  EXPECT_TRUE(ZavriBeziciKlienty(ctx));
  ReleaseClosingNotice();
  EXPECT_EQ(host.questions, 1);
  const auto lines = log.Messages();
  const std::string klient = "klient TAVO.EXE (proces " + std::to_string(windowless.pid()) + ")";
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Volba Ukončit program TAVO: proces mezitím skončil nebo už není klientem ve "
                      "složce, nic se neposílá, " +
                          klient),
            lines.end());
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("proces ukončen násilně"), std::string::npos) << line;
}

}  // namespace
}  // namespace dorvex
