// Win32 only: the input file on a file HANDLE, read at offsets.
#include <windows.h>

#include <utility>

#include "base/input_file.h"
#include "base/text.h"

namespace dorvex {

bool InputFile::Open(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    missing_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  missing_ = false;
  LARGE_INTEGER size{};
  FileHandle opened(reinterpret_cast<FileHandle::Native>(h));
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0)
    return false;
  handle_ = std::move(opened);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool InputFile::IsOpen() const {
  return handle_.IsValid();
}

int64_t InputFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (!handle_.IsValid())
    return -1;
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = n - done;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_.Get()), p + done, chunk, &got, &ov)) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        break;
      return -1;
    }
    if (got == 0)
      break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

}  // namespace dorvex
