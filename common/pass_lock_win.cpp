// Win32 only: the pass lock is a file in the client folder opened with no
// sharing; it disappears when its holder closes it or ends.
#include <windows.h>

#include "base/text.h"
#include "common/pass_lock.h"

namespace dorvex {

PassLock::Result PassLock::TryOnce(const std::string& path) {
  const HANDLE h =
      CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION)
      return Result::kBusy;
    // A lock file its last holder is just deleting reads as access denied
    // for a moment; in a folder we may not write to there is no such file.
    if (e == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES)
      return Result::kBusy;
    return Result::kUnavailable;
  }
  handle_.Reset(reinterpret_cast<FileHandle::Native>(h));
  return Result::kAcquired;
}

}  // namespace dorvex
