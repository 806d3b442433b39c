// Win32 only: the output file on a file HANDLE.
#include <windows.h>

#include "base/file_error.h"
#include "base/output_file.h"
#include "base/text.h"

namespace dorvex {

namespace {
HANDLE AsHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
}  // namespace

OutputFile::OutputFile(const std::string& path)
    : path_(path), handle_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {
  const std::wstring wide = Widen(path);
  // A reparse point (symbolic link, junction) is opened as itself and then
  // refused, never written through.
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    throw FileError("Nelze vytvořit soubor", path, ERROR_CANT_ACCESS_FILE);
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw FileError("Nelze vytvořit soubor", path, static_cast<int>(GetLastError()));
  handle_ = reinterpret_cast<intptr_t>(h);
}

OutputFile::~OutputFile() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE)
    CloseHandle(AsHandle(handle_));
  if (!committed_)
    DeleteFileW(Widen(path_).c_str());
}

void OutputFile::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD done = 0;
    if (!WriteFile(AsHandle(handle_), p, chunk, &done, nullptr) || done == 0) {
      const DWORD e = GetLastError();
      throw FileError("Nelze zapsat soubor", path_,
                      static_cast<int>(e != ERROR_SUCCESS ? e : ERROR_DISK_FULL));
    }
    p += done;
    n -= done;
    written_ += done;
  }
}

void OutputFile::Flush() {
  if (!FlushFileBuffers(AsHandle(handle_)))
    throw FileError("Nelze uložit soubor na disk", path_, static_cast<int>(GetLastError()));
}

void OutputFile::Commit() {
  const HANDLE h = AsHandle(handle_);
  handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  if (!CloseHandle(h))
    throw FileError("Nelze zapsat soubor", path_, static_cast<int>(GetLastError()));
  committed_ = true;
}

}  // namespace dorvex
