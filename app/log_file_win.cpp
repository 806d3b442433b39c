// Win32 only. Appends a line to the event log in the ANSI code page.
#include <windows.h>

#include <system_error>

#include "app/log_file.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"

namespace dorvex {

bool AppendLogLine(const std::string& path, const std::string& line_utf8, int& error) {
  win::ScopedKernelHandle file(CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  const std::wstring wide = Widen(line_utf8) + L"\r\n";
  std::string bytes;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  bytes.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                      nullptr, nullptr);
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD write_error = GetLastError();
  // Closed here, not by the owner: a failed close (data not written) is
  // reported.
  const BOOL closed = CloseHandle(file.Take());
  if (!ok || written != bytes.size()) {
    throw std::system_error(static_cast<int>(write_error), std::system_category(), "log write");
  }
  if (!closed) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "log close");
  }
  return true;
}

}  // namespace dorvex
