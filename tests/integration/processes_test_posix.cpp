// The Linux process seam against the substitute client: processes found
// under /proc and held by a process file descriptor (or by their start
// time), with their program's folder, the client's "main window", and the
// close request, quit request and forced end as signals; a held process
// that has ended, or gone on as another program, gets nothing, even when
// its id has gone to another process. Then the closing step over real
// processes, with the user's choices scripted and the pauses cut short to
// the moment the clients are gone.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "common/client_facts.h"
#include "common/host.h"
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

// The arguments of clone3 (linux/sched.h) up to the chosen process id.
struct CloneArgs {
  std::uint64_t flags;
  std::uint64_t pidfd;
  std::uint64_t child_tid;
  std::uint64_t parent_tid;
  std::uint64_t exit_signal;
  std::uint64_t stack;
  std::uint64_t stack_size;
  std::uint64_t tls;
  std::uint64_t set_tid;
  std::uint64_t set_tid_size;
};

// Starts `argv` as a new process with the id `pid`, which must be free
// (clone3 with set_tid; it needs CAP_SYS_ADMIN or CAP_CHECKPOINT_RESTORE).
// -1 with errno when it cannot.
pid_t SpawnWithId(pid_t pid, char** argv, char** envp) {
  pid_t wanted[1] = {pid};
  CloneArgs args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(wanted);
  args.set_tid_size = 1;
  const long r = syscall(SYS_clone3, &args, sizeof args);
  if (r == 0) {
    execve(argv[0], argv, envp);
    _exit(127);
  }
  return static_cast<pid_t>(r);
}

// A substitute client started from a copy in `folder`, with extra
// environment variables; waited for until its record file is written (its
// signal handlers are in place by then). With `pid`, it is started with
// that id, or not at all (pid() is then 0 and start_error() says why).
class Client {
 public:
  Client(const std::string& folder, const std::vector<std::string>& env, pid_t pid = 0) {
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
    if (pid > 0) {
      pid_ = SpawnWithId(pid, argv, envp.data());
      if (pid_ < 0)
        start_error_ = errno;
    } else if (posix_spawn(&pid_, exe_.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      pid_ = -1;
    }
    if (pid_ < 0)
      return;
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

  ProcessId pid() const { return pid_ > 0 ? static_cast<ProcessId>(pid_) : 0; }
  const std::string& exe() const { return exe_; }
  int start_error() const { return start_error_; }

  // True when the process ended within `ms` (it is reaped then, and its id
  // free for another process); `status` is its wait status.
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
  bool Running() { return pid_ > 0 && !exited_ && !WaitForEnd(0); }
  int status() const { return status_; }

 private:
  static inline int counter_ = 0;
  std::string exe_;
  std::string record_;
  pid_t pid_ = -1;
  int status_ = 0;
  int start_error_ = 0;
  bool exited_ = false;
};

// The program a process runs now, once it has become `exe`; empty if it
// does not within a few seconds.
std::string WaitForProgram(ProcessId pid, const std::string& exe) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 250; ++i) {
    std::error_code ec;
    const fs::path now = fs::read_symlink(link, ec);
    if (!ec && now == exe)
      return now.string();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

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
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->pid(), client.pid());
  const auto modules = held->ModulePaths();
  ASSERT_TRUE(modules.has_value());
  EXPECT_EQ(*modules, std::vector<std::string>{fs::canonical(client.exe()).string()});
  const auto windows = held->TopLevelWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].id, client.pid());
  EXPECT_EQ(windows[0].class_name, "TFRM_MAIN_TAVO");

  EXPECT_TRUE(held->PostClose(windows[0]));
  ASSERT_TRUE(client.WaitForEnd(5000));
  EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 0);
  EXPECT_FALSE(held->ModulePaths().has_value());
  EXPECT_TRUE(held->TopLevelWindows().empty());
}

TEST_F(LinuxProcesses, RefusingClientEndsOnTheQuitRequest) {
  Client client(Folder("Klient"), {"TAVO_REFUSE_CLOSE=1"});
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  const WindowInfo main{client.pid(), "TFRM_MAIN_TAVO"};
  EXPECT_TRUE(held->PostClose(main));
  EXPECT_FALSE(client.WaitForEnd(300));
  EXPECT_TRUE(held->PostQuit(main));
  ASSERT_TRUE(client.WaitForEnd(5000));
  EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 0);
}

TEST_F(LinuxProcesses, ClientWithoutWindowOnlyEndsWhenForced) {
  Client client(Folder("Klient"), {"TAVO_NO_WINDOW=1"});
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->TopLevelWindows().empty());
  EXPECT_TRUE(held->ModulePaths().has_value());
  // Without a window, nothing is posted to it.
  EXPECT_FALSE(held->PostClose({client.pid(), "TFRM_MAIN_TAVO"}));
  EXPECT_FALSE(held->PostQuit({client.pid(), "TFRM_MAIN_TAVO"}));
  EXPECT_FALSE(held->ForceEnd());
  ASSERT_TRUE(client.WaitForEnd(5000));
  EXPECT_TRUE(WIFSIGNALED(client.status()) && WTERMSIG(client.status()) == SIGKILL);
  EXPECT_EQ(held->ForceEnd(), std::errc::no_such_process);
  EXPECT_EQ(processes_.Open(0x7ffffff0), nullptr);
}

TEST_F(LinuxProcesses, AProgramReplacedWhileItRunsStillRunsFromItsFolder) {
  Client client(Folder("Klient"), {});
  const std::string exe = fs::canonical(client.exe()).string();
  fs::remove(exe);
  const auto held = processes_.Open(client.pid());
  ASSERT_NE(held, nullptr);
  const auto modules = held->ModulePaths();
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

// Both ways of holding a process: a process file descriptor, and the id
// with the start time on a kernel without them.
struct Way {
  const char* name;
  Processes& (*processes)();
};
const Way kWays[] = {{"pidfd", &SystemProcesses}, {"start time", &SystemProcessesWithoutPidfd}};

// A client ends while it is held, and its id goes to a new client of the
// same folder: the hold sees nothing and sends nothing, and the new client
// keeps running.
TEST_F(LinuxProcesses, AHeldProcessThatEndedGetsNothingWhenItsIdGoesToAnother) {
  bool id_taken = false;
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    Client first(Folder("Klient"), {});
    const auto held = way.processes().Open(first.pid());
    ASSERT_NE(held, nullptr);
    const auto windows = held->TopLevelWindows();
    ASSERT_EQ(windows.size(), 1u);

    kill(static_cast<pid_t>(first.pid()), SIGKILL);
    ASSERT_TRUE(first.WaitForEnd(5000));
    Client second(Folder("Klient"), {}, static_cast<pid_t>(first.pid()));
    if (second.pid() != 0) {
      id_taken = true;
      ASSERT_EQ(second.pid(), first.pid());
      ASSERT_TRUE(second.Running());
    }

    EXPECT_FALSE(held->ModulePaths().has_value());
    EXPECT_TRUE(held->TopLevelWindows().empty());
    EXPECT_FALSE(held->PostClose(windows[0]));
    EXPECT_FALSE(held->PostQuit(windows[0]));
    EXPECT_EQ(held->ForceEnd(), std::errc::no_such_process);
    if (second.pid() != 0) {
      EXPECT_FALSE(second.WaitForEnd(300)) << "the process that took the id was signalled";
      // The new one is held anew, and is the client it appears to be.
      const auto again = way.processes().Open(second.pid());
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->ModulePaths(),
                std::vector<std::string>{fs::canonical(second.exe()).string()});
    }
  }
  if (!id_taken)
    GTEST_SKIP() << "the freed id could not be given to another process (clone3 with set_tid "
                    "needs CAP_SYS_ADMIN): only the ended hold was checked";
}

// A process may go on as another program under the same id: what is read
// through its hold is what it runs now.
TEST_F(LinuxProcesses, AHeldProcessThatGoesOnAsAnotherProgramIsSeenAsSuch) {
  const std::string other = JoinPath(Folder("Jinde"), "TAVO.EXE");
  fs::create_directories(Folder("Jinde"));
  fs::copy_file(BuiltClient(), other);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    Client client(Folder("Klient"), {"TAVO_BECOME=" + other});
    const auto held = way.processes().Open(client.pid());
    ASSERT_NE(held, nullptr);
    kill(static_cast<pid_t>(client.pid()), SIGHUP);
    ASSERT_NE(WaitForProgram(client.pid(), fs::canonical(other).string()), "");
    EXPECT_EQ(held->ModulePaths(), std::vector<std::string>{fs::canonical(other).string()});
    // Still the same process: once the new program has taken over the
    // close request, it has a window again, and requests reach it.
    std::vector<WindowInfo> windows;
    for (int i = 0; i < 250 && windows.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      windows = held->TopLevelWindows();
    }
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_FALSE(held->ForceEnd());
    EXPECT_TRUE(client.WaitForEnd(5000));
  }
}

TEST_F(LinuxProcesses, ClosingStepOverRealClients) {
  // In the client folder: one that closes, one that refuses, one without a
  // window; in another folder, and in a folder whose name differs only in
  // case (another folder here): one each that is left alone.
  Client closes(Folder("Klient"), {});
  Client refuses(Folder("Klient"), {"TAVO_REFUSE_CLOSE=1"});
  Client windowless(Folder("Klient"), {"TAVO_NO_WINDOW=1"});
  Client elsewhere(Folder("Jinde"), {});
  Client other_case(Folder("KLIENT"), {});
  ASSERT_TRUE(closes.Running() && refuses.Running() && windowless.Running() &&
              elsewhere.Running() && other_case.Running());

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
  EXPECT_TRUE(other_case.Running());
  const auto lines = log.Messages();
  EXPECT_EQ(ctx.folder, fs::canonical(Folder("Klient")).string() + "/");
  EXPECT_EQ(lines.back(), "Ve složce " + ctx.folder +
                              " neběží žádný klient TAVO.EXE: "
                              "reinstalace pokračuje");
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("(proces " + std::to_string(other_case.pid()) + ")"), std::string::npos);
}

// While the question is on screen the client goes on as the client of
// another folder: the answer "Ukončit program TAVO" sends it nothing, and
// the run goes on, as no client runs from the folder any more.
TEST_F(LinuxProcesses, TheAnswerGoesNowhereWhenTheClientLeftTheFolderMeanwhile) {
  const std::string other = JoinPath(Folder("Jinde"), "TAVO.EXE");
  fs::create_directories(Folder("Jinde"));
  fs::copy_file(BuiltClient(), other);
  Client client(Folder("Klient"), {"TAVO_REFUSE_CLOSE=1", "TAVO_BECOME=" + other});
  ASSERT_TRUE(client.Running());

  test::ScriptedHost host;
  host.answers = {[&](TFrm_Compile& panel) {
    kill(static_cast<pid_t>(client.pid()), SIGHUP);
    EXPECT_NE(WaitForProgram(client.pid(), fs::canonical(other).string()), "");
    panel.bUkoncitTavo.Click();
  }};
  test::ScriptedUi ui;
  test::CapturedLog log;
  ClosingContext ctx{host,
                     processes_,
                     ui,
                     [](int) {},
                     ClosingFolder(Folder("Klient")),
                     [](Host&) { return std::unique_ptr<ClosingNoticeView>(); }};
  EXPECT_TRUE(ZavriBeziciKlienty(ctx));
  ReleaseClosingNotice();
  EXPECT_EQ(host.questions, 1);
  EXPECT_FALSE(client.WaitForEnd(300)) << "the quit request reached it";
  const auto lines = log.Messages();
  const std::string klient = "klient TAVO.EXE (proces " + std::to_string(client.pid()) + ")";
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Volba Ukončit program TAVO: proces mezitím skončil nebo už není klientem ve "
                      "složce, nic se neposílá, " +
                          klient),
            lines.end());
}

}  // namespace
}  // namespace dorvex
