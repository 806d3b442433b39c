// POSIX (Linux) only: processes from /proc. A client has no window here:
// the process itself plays its main window once it has taken over the
// close request (it catches SIGTERM); SIGTERM is the close request, SIGUSR1
// the quit request and SIGKILL the forced end.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/client_facts.h"
#include "base/path.h"
#include "procctl/processes.h"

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

class PosixProcesses final : public Processes {
 public:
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

  std::optional<std::vector<std::string>> ModulePaths(ProcessId pid) override {
    std::string exe = ExePath(pid);
    if (exe.empty())
      return std::nullopt;
    return std::vector<std::string>{std::move(exe)};
  }

  std::vector<WindowInfo> TopLevelWindows(ProcessId pid) override {
    if (!CatchesSignal(pid, SIGTERM))
      return {};
    return {{static_cast<WindowId>(pid), client::kMainWindowClass}};
  }

  void PostClose(WindowId window) override { kill(static_cast<pid_t>(window), SIGTERM); }

  void PostQuit(WindowId window) override { kill(static_cast<pid_t>(window), SIGUSR1); }

  std::error_code ForceEnd(ProcessId pid) override {
    if (kill(static_cast<pid_t>(pid), SIGKILL) != 0)
      return {errno, std::generic_category()};
    return {};
  }
};

}  // namespace

Processes& SystemProcesses() {
  static PosixProcesses processes;
  return processes;
}

}  // namespace dorvex
