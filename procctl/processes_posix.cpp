// POSIX (Linux) only: processes from /proc. A client has no window here:
// the process itself plays its main window once it has taken over the
// close request (it catches SIGTERM); SIGTERM is the close request, SIGUSR1
// the quit request and SIGKILL the forced end.
//
// A process is held by a process file descriptor (pidfd_open): signals sent
// through it reach that process or nobody. What is read under /proc/<id>
// counts only when the process is still there afterwards: until it is
// reaped, nobody else can bear its id. A kernel before 5.3 has no such
// descriptors (and a filter of system calls may forbid them); the process
// is then held by its id and its start time, checked right before every
// signal.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/path.h"
#include "base/unique_fd_posix.h"
#include "common/client_facts.h"
#include "procctl/processes.h"

// System call numbers, the same on every architecture since Linux 5.1,
// for C libraries older than the calls.
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace dorvex {

namespace {

std::string ProcPath(ProcessId pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The program of a process; empty when it cannot be read (a process of
// another user, a zombie). A program replaced while it runs is still the
// one the process runs: the kernel's " (deleted)" mark is cut off.
std::string ExePath(ProcessId pid) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(ProcPath(pid, "exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0)
    return {};
  std::string path(buf, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

// The kernel's short name of a process (at most 15 characters), for
// processes whose program cannot be read.
std::string CommName(ProcessId pid) {
  std::ifstream in(ProcPath(pid, "comm"));
  std::string name;
  std::getline(in, name);
  return name;
}

// True when the process catches the signal (SigCgt of its status).
bool CatchesSignal(ProcessId pid, int signal) {
  std::ifstream in(ProcPath(pid, "status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigCgt:", 0) != 0)
      continue;
    const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1ULL;
  }
  return false;
}

// When the process started, in clock ticks after boot (the 22nd field of
// its stat line); with its id it names one process for good. Nullopt when
// there is no such process.
std::optional<unsigned long long> StartTime(ProcessId pid) {
  std::ifstream in(ProcPath(pid, "stat"));
  std::string line;
  if (!std::getline(in, line))
    return std::nullopt;
  // The second field, the name in parentheses, may hold spaces and
  // parentheses of its own.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos)
    return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field))
      return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  if (end == field.c_str() || *end != '\0')
    return std::nullopt;
  return ticks;
}

int SendThroughPidfd(const UniqueFd& pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd.Get(), signal, nullptr, 0));
}

class PosixHeldProcess final : public HeldProcess {
 public:
  PosixHeldProcess(ProcessId pid, UniqueFd pidfd, unsigned long long start_time)
      : pid_(pid), pidfd_(std::move(pidfd)), start_time_(start_time) {}

  ProcessId pid() const override { return pid_; }

  std::optional<std::vector<std::string>> ModulePaths() override {
    std::string exe = ExePath(pid_);
    if (exe.empty() || !StillThere())
      return std::nullopt;
    return std::vector<std::string>{std::move(exe)};
  }

  std::vector<WindowInfo> TopLevelWindows() override {
    if (!HasWindow())
      return {};
    return {{static_cast<WindowId>(pid_), client::kMainWindowClass}};
  }

  bool PostClose(const WindowInfo& window) override { return Post(window, SIGTERM); }

  bool PostQuit(const WindowInfo& window) override { return Post(window, SIGUSR1); }

  std::error_code ForceEnd() override { return Signal(SIGKILL); }

  // True while the process that was opened still bears its id, so that
  // what was just read under /proc/<id> was its own.
  bool StillThere() {
    if (pidfd_) {
      // EPERM: it is there, but belongs to someone we may not signal.
      if (SendThroughPidfd(pidfd_, 0) == 0 || errno == EPERM)
        return true;
      if (errno != ENOSYS)
        return false;
    }
    const std::optional<unsigned long long> start = StartTime(pid_);
    return start && *start == start_time_;
  }

 private:
  // The process plays its main window while it takes over the close
  // request; a process that does not would simply be killed by it.
  bool HasWindow() { return CatchesSignal(pid_, SIGTERM) && StillThere(); }

  bool Post(const WindowInfo& window, int signal) {
    if (window.id != static_cast<WindowId>(pid_) || window.class_name != client::kMainWindowClass ||
        !HasWindow()) {
      return false;
    }
    return !Signal(signal);
  }

  std::error_code Signal(int signal) {
    if (pidfd_) {
      if (SendThroughPidfd(pidfd_, signal) == 0)
        return {};
      if (errno != ENOSYS)
        return {errno, std::generic_category()};
    }
    // By id: only while the id still names the process that was opened.
    // Between this check and the signal lies a moment, not minutes.
    const std::optional<unsigned long long> start = StartTime(pid_);
    if (!start || *start != start_time_)
      return std::make_error_code(std::errc::no_such_process);
    if (kill(static_cast<pid_t>(pid_), signal) != 0)
      return {errno, std::generic_category()};
    return {};
  }

  ProcessId pid_;
  UniqueFd pidfd_;
  unsigned long long start_time_;
};

class PosixProcesses final : public Processes {
 public:
  explicit PosixProcesses(bool use_pidfd) : use_pidfd_(use_pidfd) {}

  std::optional<std::vector<ProcessInfo>> ListProcesses() override {
    DIR* dir = opendir("/proc");
    if (!dir)
      return std::nullopt;
    std::vector<ProcessInfo> out;
    while (const dirent* e = readdir(dir)) {
      char* end = nullptr;
      const unsigned long pid = std::strtoul(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid == 0)
        continue;
      const auto id = static_cast<ProcessId>(pid);
      const std::string exe = ExePath(id);
      std::string name = exe.empty() ? CommName(id) : FileNameOf(exe);
      if (!name.empty())
        out.push_back({id, std::move(name)});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
  }

  std::unique_ptr<HeldProcess> Open(ProcessId pid) override {
    if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX))
      return nullptr;
    UniqueFd pidfd;
    if (use_pidfd_) {
      pidfd.Reset(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
      if (!pidfd && errno == ESRCH)
        return nullptr;
      // Any other failure (no such call, a filter that forbids it, no
      // descriptor left): held by the start time instead.
    }
    const std::optional<unsigned long long> start = StartTime(pid);
    if (!start)
      return nullptr;
    auto held = std::make_unique<PosixHeldProcess>(pid, std::move(pidfd), *start);
    // The start time is the opened process's only if it is still there.
    if (!held->StillThere())
      return nullptr;
    return held;
  }

 private:
  bool use_pidfd_;
};

}  // namespace

Processes& SystemProcesses() {
  static PosixProcesses processes(true);
  return processes;
}

Processes& SystemProcessesWithoutPidfd() {
  static PosixProcesses processes(false);
  return processes;
}

}  // namespace dorvex
