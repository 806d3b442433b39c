// Win32 only: processes and modules from Toolhelp snapshots, windows from
// EnumWindows, requests as posted messages.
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
  wchar_t name[kClassNameBuffer] = {};
  const int n = GetClassNameW(hwnd, name, kClassNameBuffer);
  search->found->push_back(
      {reinterpret_cast<WindowId>(hwnd), Narrow(std::wstring_view(name, n > 0 ? n : 0))});
  return TRUE;
}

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

  std::optional<std::vector<std::string>> ModulePaths(ProcessId pid) override {
    win::ScopedKernelHandle snap;
    for (int attempt = 0; attempt < kModuleSnapshotAttempts && !snap; ++attempt) {
      snap.Reset(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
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
    if (out.empty())
      return std::nullopt;
    return out;
  }

  std::vector<WindowInfo> TopLevelWindows(ProcessId pid) override {
    std::vector<WindowInfo> found;
    WindowSearch search{pid, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return found;
  }

  void PostClose(WindowId window) override {
    PostMessageW(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
  }

  void PostQuit(WindowId window) override {
    PostMessageW(reinterpret_cast<HWND>(window), WM_QUIT, 0, 0);
  }

  std::error_code ForceEnd(ProcessId pid) override {
    win::ScopedKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!process || !TerminateProcess(process.Get(), 1))
      return {static_cast<int>(GetLastError()), std::system_category()};
    return {};
  }
};

}  // namespace

Processes& SystemProcesses() {
  static WinProcesses processes;
  return processes;
}

}  // namespace dorvex
