// The Windows process seam against the substitute client: Toolhelp
// snapshots with the program's folder, the client's main window among the
// process's top-level windows, WM_CLOSE, WM_QUIT and the forced end. Then
// the closing step over real clients, with the user's choices scripted and
// the pauses cut short to the moment the clients are gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/client_facts.h"
#include "app/host.h"
#include "base/text.h"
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
  Client(const std::wstring& folder, std::vector<std::pair<const wchar_t*, const wchar_t*>> env) {
    CreateDirectoryW(folder.c_str(), nullptr);
    exe_ = folder + L"\\TAVO.EXE";
    CopyFileW(test::WindowsPath("DORVEX_BINARY_DIR").append(L"\\client\\TAVO.EXE").c_str(),
              exe_.c_str(), TRUE);
    record_ = folder + L"\\record" + std::to_wstring(counter_++) + L".txt";
    env.push_back({L"TAVO_RECORD", record_.c_str()});
    for (const auto& [name, value] : env)
      SetEnvironmentVariableW(name, value);
    process_ = test::Start(exe_, L"", folder);
    for (const auto& [name, value] : env)
      SetEnvironmentVariableW(name, nullptr);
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

WindowInfo MainWindow(Processes& processes, ProcessId pid) {
  for (int i = 0; i < 100; ++i) {
    for (const WindowInfo& w : processes.TopLevelWindows(pid)) {
      if (UpperAscii(w.class_name) == client::kMainWindowClass)
        return w;
    }
    Sleep(50);
  }
  return {};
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
  const auto modules = processes_.ModulePaths(client.pid());
  ASSERT_TRUE(modules.has_value());
  ASSERT_FALSE(modules->empty());
  EXPECT_EQ(UpperPathText(modules->front()), UpperPathText(Narrow(client.exe())));
  EXPECT_EQ(UpperPathText(FolderWithSeparator(modules->front())),
            ClosingFolder(Narrow(Folder(L"klient tavo Č"))));

  const WindowInfo main = MainWindow(processes_, client.pid());
  ASSERT_NE(main.id, 0u);
  processes_.PostClose(main.id);
  EXPECT_EQ(client.WaitForEnd(10000), 0u);
}

TEST_F(WinProcesses, RefusingClientEndsOnTheQuitRequest) {
  Client client(Folder(L"Klient"), {{L"TAVO_REFUSE_CLOSE", L"1"}});
  const WindowInfo main = MainWindow(processes_, client.pid());
  ASSERT_NE(main.id, 0u);
  processes_.PostClose(main.id);
  EXPECT_EQ(client.WaitForEnd(300), static_cast<DWORD>(STILL_ACTIVE));
  processes_.PostQuit(main.id);
  EXPECT_EQ(client.WaitForEnd(10000), 0u);
}

TEST_F(WinProcesses, ClientWithoutWindowOnlyEndsWhenForced) {
  Client client(Folder(L"Klient"), {{L"TAVO_NO_WINDOW", L"1"}});
  ASSERT_TRUE(client.Running());
  Sleep(300);
  for (const WindowInfo& w : processes_.TopLevelWindows(client.pid()))
    EXPECT_NE(UpperAscii(w.class_name), client::kMainWindowClass);
  EXPECT_TRUE(processes_.ModulePaths(client.pid()).has_value());
  EXPECT_FALSE(processes_.ForceEnd(client.pid()));
  EXPECT_EQ(client.WaitForEnd(10000), 1u);
  EXPECT_TRUE(processes_.ForceEnd(0x7ffffff0));
}

TEST_F(WinProcesses, FoldersCompareInFullLongUpperCaseForm) {
  const std::wstring folder = Folder(L"Klient Tavo č");
  CreateDirectoryW(folder.c_str(), nullptr);
  EXPECT_EQ(UpperPathText("c:\\klient tavo č\\"), "C:\\KLIENT TAVO Č\\");
  wchar_t short_path[MAX_PATH] = {};
  if (GetShortPathNameW(folder.c_str(), short_path, MAX_PATH) > 0 && folder != short_path) {
    EXPECT_EQ(ClosingFolder(Narrow(short_path)), UpperPathText(Narrow(folder) + "\\"));
  }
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

}  // namespace
}  // namespace dorvex
