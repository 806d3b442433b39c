// Win32 only: processes and modules from Toolhelp snapshots, windows from
// EnumWindows, requests as posted messages. A process is held by a process
// handle: while it is open the system gives the process's id to no other
// process, so snapshots and windows looked up by that id are its own, and
// the forced end goes through the handle itself.
#include <windows.h>
// windows.h first
#include <tlhelp32.h>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "procctl/processes.h"

namespace dorvex {

namespace {

// The class name as a 30-character buffer holds it.
constexpr int kClassNameBuffer = 30;
// A module snapshot of a process that is loading or unloading modules
// fails with ERROR_BAD_LENGTH; the system asks callers to try again.
constexpr int kModuleSnapshotAttempts = 5;

std::string FileNamePart(const wchar_t* path) {
  std::wstring_view p = path;
  const size_t slash = p.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos)
    p.remove_prefix(slash + 1);
  return Narrow(p);
}

std::string ClassName(HWND hwnd) {
  wchar_t name[kClassNameBuffer] = {};
  const int n = GetClassNameW(hwnd, name, kClassNameBuffer);
  return Narrow(std::wstring_view(name, n > 0 ? static_cast<size_t>(n) : 0));
}

struct WindowSearch {
  DWORD pid;
  std::vector<WindowInfo>* found;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
  auto* search = reinterpret_cast<WindowSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != search->pid)
    return TRUE;
  search->found->push_back({reinterpret_cast<WindowId>(hwnd), ClassName(hwnd)});
  return TRUE;
}

class WinHeldProcess final : public HeldProcess {
 public:
  WinHeldProcess(ProcessId pid, win::ScopedKernelHandle process)
      : pid_(pid), process_(std::move(process)) {}

  ProcessId pid() const override { return pid_; }

  std::optional<std::vector<std::string>> ModulePaths() override {
    if (!Running())
      return std::nullopt;
    win::ScopedKernelHandle snap;
    for (int attempt = 0; attempt < kModuleSnapshotAttempts && !snap; ++attempt) {
      snap.Reset(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid_));
      if (!snap && GetLastError() != ERROR_BAD_LENGTH)
        break;
    }
    if (!snap)
      return std::nullopt;
    std::vector<std::string> out;
    MODULEENTRY32W m{};
    m.dwSize = sizeof m;
    for (BOOL ok = Module32FirstW(snap.Get(), &m); ok; ok = Module32NextW(snap.Get(), &m))
      out.push_back(Narrow(m.szExePath));
    if (out.empty() || !Running())
      return std::nullopt;
    return out;
  }

  std::vector<WindowInfo> TopLevelWindows() override {
    std::vector<WindowInfo> found;
    if (!Running())
      return found;
    WindowSearch search{pid_, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return found;
  }

  bool PostClose(const WindowInfo& window) override { return Post(window, WM_CLOSE); }

  bool PostQuit(const WindowInfo& window) override { return Post(window, WM_QUIT); }

  std::error_code ForceEnd() override {
    if (!Running())
      return std::make_error_code(std::errc::no_such_process);
    if (!TerminateProcess(process_.Get(), 1))
      return {static_cast<int>(GetLastError()), std::system_category()};
    return {};
  }

 private:
  bool Running() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }

  // A window handle found a while ago may have been destroyed and given to
  // a window of another process since: it is checked right before posting.
  bool Post(const WindowInfo& window, UINT message) {
    const auto hwnd = reinterpret_cast<HWND>(window.id);
    DWORD owner = 0;
    if (!Running() || !GetWindowThreadProcessId(hwnd, &owner) || owner != pid_ ||
        ClassName(hwnd) != window.class_name) {
      return false;
    }
    return PostMessageW(hwnd, message, 0, 0) != 0;
  }

  ProcessId pid_;
  win::ScopedKernelHandle process_;
};

class WinProcesses final : public Processes {
 public:
  std::optional<std::vector<ProcessInfo>> ListProcesses() override {
    win::ScopedKernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap)
      return std::nullopt;
    std::vector<ProcessInfo> out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.Get(), &e); ok; ok = Process32NextW(snap.Get(), &e))
      out.push_back({e.th32ProcessID, FileNamePart(e.szExeFile)});
    return out;
  }

  std::unique_ptr<HeldProcess> Open(ProcessId pid) override {
    if (pid == 0)
      return nullptr;
    // SYNCHRONIZE tells whether it still runs; without the right to end it
    // (a process that runs elevated) it is held all the same, and the
    // forced end reports the refusal.
    constexpr DWORD kLook = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
    win::ScopedKernelHandle process(OpenProcess(kLook | PROCESS_TERMINATE, FALSE, pid));
    if (!process)
      process.Reset(OpenProcess(kLook, FALSE, pid));
    if (!process)
      return nullptr;
    return std::make_unique<WinHeldProcess>(pid, std::move(process));
  }
};

}  // namespace

Processes& SystemProcesses() {
  static WinProcesses processes;
  return processes;
}

}  // namespace dorvex
