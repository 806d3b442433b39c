// Win32 only: the output file on a file HANDLE.
#include <windows.h>

#include "base/file_error.h"
#include "base/output_file.h"
#include "base/text.h"

namespace dorvex {

OutputFile::OutputFile(const std::string& path) : path_(path) {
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
  handle_.Reset(reinterpret_cast<FileHandle::Native>(h));
}

OutputFile::OutputFile(const std::string& path, uint64_t keep)
    : path_(path), keep_uncommitted_(true) {
  const std::wstring wide = Widen(path);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    throw FileError("Nelze otevřít soubor", path, ERROR_CANT_ACCESS_FILE);
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw FileError("Nelze otevřít soubor", path, static_cast<int>(GetLastError()));
  handle_.Reset(reinterpret_cast<FileHandle::Native>(h));
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(keep);
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
    throw FileError("Nelze otevřít soubor", path, static_cast<int>(GetLastError()));
  written_ = keep;
}

OutputFile::~OutputFile() {
  handle_.Reset();
  if (!committed_ && !keep_uncommitted_)
    DeleteFileW(Widen(path_).c_str());
}

void OutputFile::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD done = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_.Get()), p, chunk, &done, nullptr) ||
        done == 0) {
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
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_.Get())))
    throw FileError("Nelze uložit soubor na disk", path_, static_cast<int>(GetLastError()));
}

void OutputFile::Commit() {
  if (!handle_.Close())
    throw FileError("Nelze zapsat soubor", path_, static_cast<int>(GetLastError()));
  committed_ = true;
}

}  // namespace dorvex
