// Helpers for the Windows tests that watch a whole program run: its event
// log, the processes it started, the screen, and input as a user gives it.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "win_test_support.h"

namespace dorvex::test {

inline std::wstring EnvW(const wchar_t* name) {
  wchar_t buf[4096];
  const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The port of the TDS test server this test run started, read from the
// file DORVEX_TDS_PORT_FILE names: 0 when the run started none, -1 when the
// file cannot be read. Under Wine the ODBC layer is pointed at the host's
// FreeTDS unless DORVEX_ODBC_DRIVER names another driver.
inline int TdsTestServerPort() {
  const std::wstring port_file = WindowsPath("DORVEX_TDS_PORT_FILE");
  if (port_file.empty())
    return 0;
  if (UnderWine() && EnvW(L"DORVEX_ODBC_DRIVER").empty())
    SetEnvironmentVariableW(L"DORVEX_ODBC_DRIVER", L"/usr/lib/i386-linux-gnu/odbc/libtdsodbc.so");
  int port = -1;
  std::ifstream in{std::filesystem::path(port_file)};
  return in >> port && port > 0 ? port : -1;
}

inline std::string ReadAllBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAllBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out << bytes;
}

// The event log's messages: the ANSI (1250) text decoded, the time stamp in
// front and the one space the log puts after each message cut off.
inline std::vector<std::string> LogMessages(const std::wstring& path) {
  const std::string bytes = ReadAllBytes(path);
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos)
      end = bytes.size();
    const std::string raw = bytes.substr(pos, end - pos);
    pos = end + 2;
    std::wstring wide(raw.size(), L'\0');
    const int n = MultiByteToWideChar(1250, 0, raw.data(), static_cast<int>(raw.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    std::string line = Narrow(wide.substr(0, static_cast<size_t>(std::max(n, 0))));
    const size_t date_end = line.find(' ');
    const size_t time_end = date_end == std::string::npos ? date_end : line.find(' ', date_end + 1);
    line = time_end == std::string::npos ? line : line.substr(time_end + 1);
    if (!line.empty() && line.back() == ' ')
      line.pop_back();
    out.push_back(line);
  }
  return out;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += "  [" + l + "]\n";
  return s;
}

// The first of `expected` that does not follow the previous one in `lines`,
// or "" when all of them occur in this order.
inline std::string MissingInOrder(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& e : expected) {
    at = std::find(at, lines.end(), e);
    if (at == lines.end())
      return e;
    ++at;
  }
  return {};
}

inline size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// Processes started by `parent` (still running or not yet reaped).
inline std::vector<DWORD> ChildrenOf(DWORD parent) {
  std::vector<DWORD> pids;
  const win::ScopedKernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap)
    return pids;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap.Get(), &e); ok; ok = Process32NextW(snap.Get(), &e)) {
    if (e.th32ParentProcessID == parent && e.th32ProcessID != parent)
      pids.push_back(e.th32ProcessID);
  }
  return pids;
}

// How many different colours a shot of the whole screen shows inside `r`
// (screen coordinates).
inline size_t ColoursIn(const ScreenShot& shot, RECT r) {
  std::set<unsigned> colours;
  if (shot.pixels.empty())
    return 0;
  for (int y = std::max(0L, r.top); y < std::min<long>(shot.height, r.bottom); ++y) {
    for (int x = std::max(0L, r.left); x < std::min<long>(shot.width, r.right); ++x)
      colours.insert(shot.At(x, y));
  }
  return colours.size();
}

// A left click of the mouse in the middle of a window, as a user gives it.
inline void ClickWithMouse(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int x = (r.left + r.right) / 2;
  const int y = (r.top + r.bottom) / 2;
  const int w = GetSystemMetrics(SM_CXSCREEN) - 1;
  const int h = GetSystemMetrics(SM_CYSCREEN) - 1;
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    i.mi.dx = MulDiv(x, 65535, w);
    i.mi.dy = MulDiv(y, 65535, h);
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in[0], sizeof(INPUT));
  Sleep(50);
  SendInput(2, &in[1], sizeof(INPUT));
}

// One key pressed and let go on the keyboard.
inline void PressKey(WORD vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

}  // namespace dorvex::test
