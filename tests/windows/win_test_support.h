// Helpers for the Windows tests that drive whole programs.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/scoped_handle_win.h"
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
// FreeTDS unless DORVEX_ODBC_DRIVER names another driver: Wine's odbc32
// hands the connection to the host's unixODBC, which loads a driver given
// by its library path.
// The port of the TDS test server the variable `port_file_variable` names
// the port file of (the shared one by default; DORVEX_TDS_FAULT_PORT_FILE
// names one that cuts a link once); 0 without one, -1 when unreadable.
inline int TdsTestServerPort(const char* port_file_variable = "DORVEX_TDS_PORT_FILE") {
  const std::wstring port_file = WindowsPath(port_file_variable);
  if (port_file.empty())
    return 0;
  if (UnderWine() && EnvW(L"DORVEX_ODBC_DRIVER").empty())
    SetEnvironmentVariableW(L"DORVEX_ODBC_DRIVER", L"/usr/lib/i386-linux-gnu/odbc/libtdsodbc.so");
  int port = -1;
  std::ifstream in{std::filesystem::path(port_file)};
  return in >> port && port > 0 ? port : -1;
}

struct Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
};

// Environment variables (name, value) a started program gets besides this
// process's own.
using ExtraEnvironment = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

inline Process Start(const std::wstring& exe,
                     const std::wstring& args,
                     const std::wstring& folder = L"",
                     const ExtraEnvironment& env = {}) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Process p;
  // The child copies the environment when it is created: set for it alone.
  for (const auto& [name, value] : env)
    SetEnvironmentVariableW(name, value);
  const BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &si, &pi);
  for (const auto& [name, value] : env)
    SetEnvironmentVariableW(name, nullptr);
  if (started) {
    win::ScopedKernelHandle thread(pi.hThread);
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

// A screen rectangle as 24-bit bottom-up pixels (a BMP's rows), read from
// the screen as a user sees it. Empty when it could not be read.
struct ScreenShot {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<unsigned char> pixels;
  // Colour at (x, y) of the shot as 0x00RRGGBB.
  unsigned At(int x, int y) const {
    const unsigned char* p = &pixels[static_cast<size_t>(height - 1 - y) * stride + x * 3];
    return static_cast<unsigned>(p[0] | (p[1] << 8) | (p[2] << 16));
  }
};

// The header of a shot's pixels, as GetDIBits and a BMP file take it.
inline BITMAPINFOHEADER BmpHeader(const ScreenShot& shot) {
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = shot.width;
  bi.biHeight = shot.height;  // bottom-up rows
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  return bi;
}

inline ScreenShot Capture(RECT r) {
  ScreenShot shot;
  shot.width = r.right - r.left;
  shot.height = r.bottom - r.top;
  shot.stride = (shot.width * 3 + 3) & ~3;
  win::ScopedGetDc screen(nullptr);
  win::ScopedCreatedDc mem(CreateCompatibleDC(screen.Get()));
  win::ScopedBitmap bmp(CreateCompatibleBitmap(screen.Get(), shot.width, shot.height));
  bool copied = false;
  {
    win::ScopedSelectObject select(mem.Get(), bmp.Get());
    copied = BitBlt(mem.Get(), 0, 0, shot.width, shot.height, screen.Get(), r.left, r.top,
                    SRCCOPY | CAPTUREBLT) != 0;
  }
  BITMAPINFOHEADER bi = BmpHeader(shot);
  shot.pixels.assign(static_cast<size_t>(shot.stride) * static_cast<size_t>(shot.height), 0);
  const int rows =
      GetDIBits(mem.Get(), bmp.Get(), 0, static_cast<UINT>(shot.height), shot.pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  if (!copied || rows != shot.height)
    shot.pixels.clear();
  return shot;
}

inline ScreenShot CaptureScreen() {
  return Capture(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

inline bool SaveBmp(const ScreenShot& shot, const std::wstring& path) {
  if (shot.pixels.empty())
    return false;
  const BITMAPINFOHEADER bi = BmpHeader(shot);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(shot.pixels.size());
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  out.write(reinterpret_cast<const char*>(&bi), sizeof bi);
  out.write(reinterpret_cast<const char*>(shot.pixels.data()),
            static_cast<std::streamsize>(shot.pixels.size()));
  return static_cast<bool>(out);
}

// A folder named `name` and this process's id at the root of the system
// drive, removed with all it holds with the object (empty when there is no
// such drive). The folder browser looks at every sibling of each folder on
// its way, and the temporary folder may hold hundreds of them.
class DriveRootFolder {
 public:
  explicit DriveRootFolder(const std::wstring& name) {
    wchar_t windows[MAX_PATH] = {};
    if (GetWindowsDirectoryW(windows, MAX_PATH) > 3)
      path_ = std::wstring(windows, 3) + name + L"-" + std::to_wstring(GetCurrentProcessId());
  }
  ~DriveRootFolder() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(std::filesystem::path(path_), ec);
  }
  DriveRootFolder(const DriveRootFolder&) = delete;
  DriveRootFolder& operator=(const DriveRootFolder&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// build/windows/artifacts as Wine sees it (created), or empty.
inline std::wstring ArtifactsFolder() {
  const std::wstring binary = WindowsPath("DORVEX_BINARY_DIR");
  if (binary.empty())
    return {};
  const std::wstring folder = binary + L"\\artifacts";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace dorvex::test
