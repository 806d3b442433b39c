#include <windows.h>

#include <string>

#include "db/connection.h"
#include "db/temp_spool.h"

namespace dorvex::db {
namespace {

std::string LastErrorText(const char* what) {
  return std::string(what) + " (" + std::to_string(GetLastError()) + ")";
}

class WinSpool : public TempSpool {
 public:
  explicit WinSpool(HANDLE h) : h_(h) {}
  ~WinSpool() override { CloseHandle(h_); }
  WinSpool(const WinSpool&) = delete;
  WinSpool& operator=(const WinSpool&) = delete;

  void Append(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      OVERLAPPED ov{};
      ov.Offset = static_cast<DWORD>(size_);
      ov.OffsetHigh = static_cast<DWORD>(size_ >> 32);
      DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
      DWORD w = 0;
      if (!WriteFile(h_, p, chunk, &w, &ov) || w == 0)
        throw ServerError(LastErrorText("Temporary file write failed"));
      p += w;
      n -= w;
      size_ += w;
    }
  }

  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
      OVERLAPPED ov{};
      ov.Offset = static_cast<DWORD>(offset);
      ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
      DWORD r = 0;
      if (!ReadFile(h_, p, chunk, &r, &ov) || r == 0)
        throw ServerError(LastErrorText("Temporary file read failed"));
      p += r;
      n -= r;
      offset += r;
    }
  }

  uint64_t Size() const override { return size_; }

 private:
  HANDLE h_;
  uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<TempSpool> TempSpool::Create() {
  wchar_t folder[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH + 1, folder);
  if (len == 0 || len > MAX_PATH)
    throw ServerError(LastErrorText("No temporary folder"));
  wchar_t name[MAX_PATH + 1];
  if (!GetTempFileNameW(folder, L"dvx", 0, name))
    throw ServerError(LastErrorText("Cannot create a temporary file"));
  // Deleted by the system when the handle closes, even after a crash.
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    throw ServerError(LastErrorText("Cannot create a temporary file"));
  }
  return std::make_unique<WinSpool>(h);
}

}  // namespace dorvex::db
