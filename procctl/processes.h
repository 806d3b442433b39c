// The process seam: what closing the running clients needs of the system.
// Processes by executable name, the modules of a process, the top-level
// windows of a process with their class names, and the requests that can
// be sent: close, quit, forced end. Real per platform; scripted in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace dorvex {

using ProcessId = std::uint32_t;
// A top-level window: an HWND on Windows. On Linux a client has no window;
// the process itself plays its main window, and the id is its process id.
using WindowId = std::uintptr_t;

struct ProcessInfo {
  ProcessId pid = 0;
  // File-name part of the executable, as the system reports it.
  std::string exe_name;
};

struct WindowInfo {
  WindowId id = 0;
  // The window's class name as the system reports it (at most 29
  // characters, like a 30-character buffer with its terminating zero).
  std::string class_name;
};

class Processes {
 public:
  Processes() = default;
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;
  virtual ~Processes() = default;

  // Every running process, in the system's order; nullopt when the list
  // cannot be taken.
  virtual std::optional<std::vector<ProcessInfo>> ListProcesses() = 0;
  // Full paths of the process's modules, its program first; nullopt when
  // they cannot be read (a process of another user, one that has ended).
  virtual std::optional<std::vector<std::string>> ModulePaths(ProcessId pid) = 0;
  // The top-level windows that belong to the process, in the system's
  // order (front to back on Windows).
  virtual std::vector<WindowInfo> TopLevelWindows(ProcessId pid) = 0;
  // Posts the close request (WM_CLOSE; SIGTERM on Linux) to a window. The
  // result is not looked at by the caller: the next look shows whether the
  // client is gone.
  virtual void PostClose(WindowId window) = 0;
  // Posts the quit request (WM_QUIT, which ends the client's message loop
  // without its closing questions; SIGUSR1 on Linux).
  virtual void PostQuit(WindowId window) = 0;
  // Ends a process without its cooperation (TerminateProcess; SIGKILL on
  // Linux). Returns what failed, or an empty error code.
  virtual std::error_code ForceEnd(ProcessId pid) = 0;
};

// The system's processes.
Processes& SystemProcesses();

}  // namespace dorvex
