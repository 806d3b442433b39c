// Helpers for the Windows tests that watch a whole program run: its event
// log, the processes it started, its windows, the screen, and input as a
// user gives it.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"

namespace dorvex::test {

inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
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
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE)
    return pids;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (e.th32ParentProcessID == parent && e.th32ProcessID != parent)
      pids.push_back(e.th32ProcessID);
  }
  CloseHandle(snap);
  return pids;
}

struct ScreenShot {
  std::vector<unsigned char> pixels;  // bottom-up 24-bit rows
  int width = 0, height = 0, stride = 0;

  // How many different colours the screen shows inside `r`.
  size_t ColoursIn(RECT r) const {
    std::set<unsigned> colours;
    for (int y = std::max(0L, r.top); y < std::min<long>(height, r.bottom); ++y) {
      const size_t row = static_cast<size_t>(height - 1 - y) * static_cast<size_t>(stride);
      for (int x = std::max(0L, r.left); x < std::min<long>(width, r.right); ++x) {
        const unsigned char* p = &pixels[row + static_cast<size_t>(x) * 3];
        colours.insert(p[0] | (p[1] << 8) | (p[2] << 16));
      }
    }
    return colours.size();
  }
};

// The whole screen, also written as a 24-bit BMP; false when it could not
// be taken or written.
inline bool SaveScreen(const std::wstring& path, ScreenShot& shot) {
  shot.width = GetSystemMetrics(SM_CXSCREEN);
  shot.height = GetSystemMetrics(SM_CYSCREEN);
  shot.stride = (shot.width * 3 + 3) & ~3;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, shot.width, shot.height);
  HGDIOBJ old = SelectObject(mem, bmp);
  const bool copied =
      BitBlt(mem, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
  SelectObject(mem, old);
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = shot.width;
  bi.biHeight = shot.height;  // bottom-up rows, as a BMP file stores them
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  shot.pixels.assign(static_cast<size_t>(shot.stride) * static_cast<size_t>(shot.height), 0);
  const int rows = GetDIBits(mem, bmp, 0, static_cast<UINT>(shot.height), shot.pixels.data(),
                             reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  if (!copied || rows != shot.height)
    return false;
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
