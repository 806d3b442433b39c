// The Linux process seam against the substitute client: processes found
// under /proc with their program's folder, the client's "main window", and
// the close request, quit request and forced end as signals. Then the
// closing step over real processes, with the user's choices scripted and
// the pauses cut short to the moment the clients are gone.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/client_facts.h"
#include "app/host.h"
#include "base/path.h"
#include "base/text.h"
#include "procctl/client_folder.h"
#include "procctl/closing_step.h"
#include "procctl/processes.h"
#include "scripted_host.h"
#include "test_support.h"

extern char** environ;

namespace dorvex {
namespace {

namespace fs = std::filesystem;

std::string BuiltClient() {
  const char* b = std::getenv("DORVEX_BINARY_DIR");
  if (!b || !*b)
    return {};
  const fs::path exe = fs::path(b) / "client" / "TAVO.EXE";
  return fs::is_regular_file(exe) ? exe.string() : std::string();
}

// A substitute client started from a copy in `folder`, with extra
// environment variables; waited for until its record file is written (its
// signal handlers are in place by then).
class Client {
 public:
  Client(const std::string& folder, const std::vector<std::string>& env) {
    fs::create_directories(folder);
    exe_ = JoinPath(folder, "TAVO.EXE");
    if (!fs::exists(exe_))
      fs::copy_file(BuiltClient(), exe_);
    record_ = exe_ + ".record." + std::to_string(counter_++);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
      vars.emplace_back(*e);
    vars.push_back("TAVO_RECORD=" + record_);
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : vars)
      envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {exe_.data(), nullptr};
    if (posix_spawn(&pid_, exe_.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 200 && !fs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~Client() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ProcessId pid() const { return static_cast<ProcessId>(pid_); }
  const std::string& exe() const { return exe_; }

  // True when the process ended within `ms`; `status` is its wait status.
  bool WaitForEnd(int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Running() { return !exited_ && !WaitForEnd(0); }
  int status() const { return status_; }

 private:
  static inline int counter_ = 0;
  std::string exe_;
  std::string record_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

class LinuxProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltClient().empty())
      GTEST_SKIP() << "the substitute client is not built (DORVEX_BINARY_DIR/client/TAVO.EXE)";
  }
  std::string Folder(const std::string& name) const { return JoinPath(dir_.path(), name); }

  test::TempDir dir_;
  Processes& processes_ = SystemProcesses();
};

TEST_F(LinuxProcesses, FindsTheClientWithItsFolderAndMainWindow) {
  Client client(Folder("Klient"), {});
  ASSERT_TRUE(client.Running());
  const auto list = processes_.ListProcesses();
  ASSERT_TRUE(list.has_value());
  const auto it = std::find_if(list->begin(), list->end(),
                               [&](const ProcessInfo& p) { return p.pid == client.pid(); });
  ASSERT_NE(it, list->end());
  EXPECT_EQ(it->exe_name, "TAVO.EXE");
  const auto modules = processes_.ModulePaths(client.pid());
  ASSERT_TRUE(modules.has_value());
  EXPECT_EQ(*modules, std::vector<std::string>{FullPath(client.exe())});
  const auto windows = processes_.TopLevelWindows(client.pid());
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].id, client.pid());
  EXPECT_EQ(windows[0].class_name, client::kMainWindowClass);

  processes_.PostClose(windows[0].id);
  ASSERT_TRUE(client.WaitForEnd(5000));
  EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 0);
  // A process that has ended (not yet reaped here) has no modules to read.
  EXPECT_FALSE(processes_.ModulePaths(client.pid()).has_value());
}

TEST_F(LinuxProcesses, RefusingClientEndsOnTheQuitRequest) {
  Client client(Folder("Klient"), {"TAVO_REFUSE_CLOSE=1"});
  processes_.PostClose(client.pid());
  EXPECT_FALSE(client.WaitForEnd(300));
  processes_.PostQuit(client.pid());
  ASSERT_TRUE(client.WaitForEnd(5000));
  EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 0);
}

TEST_F(LinuxProcesses, ClientWithoutWindowOnlyEndsWhenForced) {
  Client client(Folder("Klient"), {"TAVO_NO_WINDOW=1"});
  EXPECT_TRUE(processes_.TopLevelWindows(client.pid()).empty());
  EXPECT_TRUE(processes_.ModulePaths(client.pid()).has_value());
  EXPECT_FALSE(processes_.ForceEnd(client.pid()));
  ASSERT_TRUE(client.WaitForEnd(5000));
  EXPECT_TRUE(WIFSIGNALED(client.status()) && WTERMSIG(client.status()) == SIGKILL);
  EXPECT_EQ(processes_.ForceEnd(0x7ffffff0), std::errc::no_such_process);
}

TEST_F(LinuxProcesses, AProgramReplacedWhileItRunsStillRunsFromItsFolder) {
  Client client(Folder("Klient"), {});
  const std::string exe = FullPath(client.exe());
  fs::remove(exe);
  const auto modules = processes_.ModulePaths(client.pid());
  ASSERT_TRUE(modules.has_value());
  EXPECT_EQ(*modules, std::vector<std::string>{exe});
  const auto list = processes_.ListProcesses();
  ASSERT_TRUE(list.has_value());
  EXPECT_NE(std::find_if(list->begin(), list->end(),
                         [&](const ProcessInfo& p) {
                           return p.pid == client.pid() && p.exe_name == "TAVO.EXE";
                         }),
            list->end());
}

TEST_F(LinuxProcesses, ClosingStepOverRealClients) {
  // In the client folder: one that closes, one that refuses, one without a
  // window; in another folder: one that is left alone.
  Client closes(Folder("Klient"), {});
  Client refuses(Folder("Klient"), {"TAVO_REFUSE_CLOSE=1"});
  Client windowless(Folder("Klient"), {"TAVO_NO_WINDOW=1"});
  Client elsewhere(Folder("Jinde"), {});
  ASSERT_TRUE(closes.Running() && refuses.Running() && windowless.Running() && elsewhere.Running());

  test::ScriptedHost host;
  // First look: both left in the folder are forced out.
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
                       if (ms == kQuietPauseMs)
                         closes.WaitForEnd(5000);
                       else {
                         refuses.WaitForEnd(5000);
                         windowless.WaitForEnd(5000);
                       }
                     },
                     ClosingFolder(Folder("Klient")),
                     [](Host&) { return std::unique_ptr<ClosingNoticeView>(); }};
  EXPECT_TRUE(ZavriBeziciKlienty(ctx));
  ReleaseClosingNotice();
  EXPECT_EQ(host.questions, 2);
  EXPECT_EQ(pauses, (std::vector<int>{kQuietPauseMs, kRecheckPauseMs}));
  EXPECT_FALSE(closes.Running());
  EXPECT_FALSE(refuses.Running());
  EXPECT_FALSE(windowless.Running());
  EXPECT_TRUE(WIFSIGNALED(windowless.status()) && WTERMSIG(windowless.status()) == SIGKILL);
  EXPECT_TRUE(elsewhere.Running());
  const auto lines = log.Messages();
  EXPECT_EQ(lines.back(), "Ve složce " + ctx.folder +
                              " neběží žádný klient TAVO.EXE: "
                              "reinstalace pokračuje");
}

}  // namespace
}  // namespace dorvex
