// Win32 only: a FileHandle is a kernel HANDLE.
#include <windows.h>

#include "base/file_handle.h"

namespace dorvex {

void FileHandle::Reset(Native handle) {
  if (handle_ != kNone) {
    const DWORD error = GetLastError();
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    SetLastError(error);
  }
  handle_ = handle;
}

bool FileHandle::Close() {
  const Native h = Release();
  return h == kNone || CloseHandle(reinterpret_cast<HANDLE>(h)) != 0;
}

}  // namespace dorvex
