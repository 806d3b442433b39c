// Win32 only. Appends lines to the event log in the ANSI code page.
#include <windows.h>

#include <system_error>

#include "base/text.h"
#include "common/log_file.h"

namespace dorvex {

namespace {

// Other program copies beside this one log into the same file while a pass
// holds it open, so writers share it; appends land whole at the end.
HANDLE OpenForAppending(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The line in the ANSI code page, written at the end of the file with one
// call.
void WriteLine(HANDLE file, const std::string& line_utf8) {
  const std::wstring wide = Widen(line_utf8) + L"\r\n";
  std::string bytes;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  bytes.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                      nullptr, nullptr);
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "log write");
  }
}

}  // namespace

bool AppendLogLine(const std::string& path, const std::string& line_utf8, int& error) {
  FileHandle file(reinterpret_cast<FileHandle::Native>(OpenForAppending(path)));
  if (!file.IsValid()) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  WriteLine(reinterpret_cast<HANDLE>(file.Get()), line_utf8);
  // Closed here, not by the owner: a failed close (data not written) is
  // reported.
  if (!file.Close()) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "log close");
  }
  return true;
}

std::unique_ptr<OpenLogFile> OpenLogFile::Open(const std::string& path, int& error) {
  FileHandle file(reinterpret_cast<FileHandle::Native>(OpenForAppending(path)));
  if (!file.IsValid()) {
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  return std::unique_ptr<OpenLogFile>(new OpenLogFile(std::move(file)));
}

void OpenLogFile::Append(const std::string& line_utf8) {
  WriteLine(reinterpret_cast<HANDLE>(handle_.Get()), line_utf8);
}

}  // namespace dorvex
