// Helpers for the Windows tests that drive whole programs.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/text.h"

namespace dorvex::test {

// A path handed in from the Linux side ("/work/...") as Wine sees it.
inline std::wstring WindowsPath(const char* env_name) {
  const char* v = std::getenv(env_name);
  std::string p = v ? v : "";
  if (!p.empty() && p[0] == '/') {
    for (char& c : p) {
      if (c == '/')
        c = '\\';
    }
    p = "Z:" + p;
  }
  return Widen(p);
}

struct Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
};

inline Process Start(const std::wstring& exe,
                     const std::wstring& args,
                     const std::wstring& folder = L"") {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Process p;
  if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    p.handle = pi.hProcess;
    p.pid = pi.dwProcessId;
  }
  return p;
}

struct WindowSearch {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND w, LPARAM lp) {
  auto* search = reinterpret_cast<WindowSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  wchar_t name[64];
  GetClassNameW(w, name, 64);
  if (owner == search->pid && lstrcmpiW(name, search->cls) == 0 && IsWindowVisible(w)) {
    search->found = w;
    return FALSE;
  }
  return TRUE;
}

// The visible top-level window of a class owned by a process, waiting up
// to `timeout_ms` for it to appear.
inline HWND WaitForWindow(DWORD pid, const wchar_t* cls, int timeout_ms = 20000) {
  WindowSearch search{pid, cls, nullptr};
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found)
      return search.found;
    Sleep(50);
  }
  return nullptr;
}

// Exit code, or STILL_ACTIVE when it did not end within `timeout_ms`.
inline DWORD WaitForExit(const Process& p, int timeout_ms = 20000) {
  WaitForSingleObject(p.handle, static_cast<DWORD>(timeout_ms));
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(p.handle, &code);
  return code;
}

inline void Kill(Process& p) {
  if (p.handle) {
    TerminateProcess(p.handle, 1);
    WaitForSingleObject(p.handle, 5000);
    CloseHandle(p.handle);
    p.handle = nullptr;
  }
}

}  // namespace dorvex::test
