// The process seam: what closing the running clients needs of the system.
// Processes by executable name; a process held from the moment it is found,
// with its modules, its top-level windows with their class names, and the
// requests that can be sent to it: close, quit, forced end. Real per
// platform; scripted in tests.
#pragma once

#include <cstdint>
#include <memory>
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

// One process, held from the moment it was opened for as long as the object
// lives: on Windows through a process handle (its id is not given to another
// process while the handle is open), on Linux through a process file
// descriptor (or, on a kernel without them, its id and start time). Process
// ids are reused, and a question to the user can stay on screen for minutes:
// whatever is looked at or sent goes to this very process, never to one that
// bears its id later. Once it has ended, every look finds nothing and every
// request is refused.
class HeldProcess {
 public:
  HeldProcess() = default;
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  virtual ~HeldProcess() = default;

  virtual ProcessId pid() const = 0;
  // Full paths of its modules, its program first, as they are now (a Linux
  // process may have started another program since); nullopt when they
  // cannot be read (a process of another user) or it has ended.
  virtual std::optional<std::vector<std::string>> ModulePaths() = 0;
  // The top-level windows that belong to it, in the system's order (front
  // to back on Windows).
  virtual std::vector<WindowInfo> TopLevelWindows() = 0;
  // Posts the close request (WM_CLOSE; SIGTERM on Linux) to one of its
  // windows, checked right before: the window must still belong to this
  // process and still have the class it was found with. False when nothing
  // was posted. Whether the client then closes is seen by the next look.
  virtual bool PostClose(const WindowInfo& window) = 0;
  // Posts the quit request (WM_QUIT, which ends the client's message loop
  // without its closing questions; SIGUSR1 on Linux), checked as PostClose.
  virtual bool PostQuit(const WindowInfo& window) = 0;
  // Ends it without its cooperation (TerminateProcess; SIGKILL on Linux).
  // Returns what failed (no_such_process when it has ended already), or an
  // empty error code.
  virtual std::error_code ForceEnd() = 0;
};

class Processes {
 public:
  Processes() = default;
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;
  virtual ~Processes() = default;

  // Every running process, in the system's order; nullopt when the list
  // cannot be taken. Only a view: an id in it may belong to another process
  // by the time it is opened.
  virtual std::optional<std::vector<ProcessInfo>> ListProcesses() = 0;
  // Takes hold of the process that bears `pid` now; null when there is none
  // or it cannot be held (a process of another user on Windows).
  virtual std::unique_ptr<HeldProcess> Open(ProcessId pid) = 0;
};

// The system's processes.
Processes& SystemProcesses();

// Linux only: the system's processes held by id and start time, as on a
// kernel without process file descriptors (tests cover that way with it).
Processes& SystemProcessesWithoutPidfd();

}  // namespace dorvex
