// Win32 only: the input file on a file HANDLE, read at offsets.
#include <windows.h>

#include "base/input_file.h"
#include "base/text.h"

namespace dorvex {

namespace {
HANDLE AsHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
}  // namespace

InputFile::~InputFile() {
  if (handle_ != -1)
    CloseHandle(AsHandle(handle_));
}

bool InputFile::Open(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return false;
  }
  if (handle_ != -1)
    CloseHandle(AsHandle(handle_));
  handle_ = reinterpret_cast<intptr_t>(h);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool InputFile::IsOpen() const {
  return handle_ != -1;
}

int64_t InputFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (handle_ == -1)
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
    if (!ReadFile(AsHandle(handle_), p + done, chunk, &got, &ov)) {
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
