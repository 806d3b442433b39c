// Win32 only. The spool for large values: an anonymous temporary file.
#include <windows.h>

#include <string>

#include "base/file_error.h"
#include "base/scoped_handle_win.h"
#include "db/connection.h"
#include "db/temp_spool.h"

namespace dorvex::db {
namespace {

// What failed, and the system's reason in Czech.
std::string LastErrorText(const char* what) {
  return std::string(what) + ": " + SystemErrorText(static_cast<int>(GetLastError()));
}

class WinSpool : public TempSpool {
 public:
  explicit WinSpool(win::ScopedKernelHandle h) : h_(std::move(h)) {}

  void Append(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      OVERLAPPED ov{};
      ov.Offset = static_cast<DWORD>(size_);
      ov.OffsetHigh = static_cast<DWORD>(size_ >> 32);
      DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
      DWORD w = 0;
      if (!WriteFile(h_.Get(), p, chunk, &w, &ov) || w == 0)
        throw ServerError(LastErrorText("Zápis do dočasného souboru selhal"));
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
      if (!ReadFile(h_.Get(), p, chunk, &r, &ov) || r == 0)
        throw ServerError(LastErrorText("Čtení dočasného souboru selhalo"));
      p += r;
      n -= r;
      offset += r;
    }
  }

  uint64_t Size() const override { return size_; }

 private:
  win::ScopedKernelHandle h_;
  uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<TempSpool> TempSpool::Create() {
  wchar_t folder[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH + 1, folder);
  if (len == 0 || len > MAX_PATH)
    throw ServerError(LastErrorText("Složku pro dočasné soubory nelze zjistit"));
  wchar_t name[MAX_PATH + 1];
  if (!GetTempFileNameW(folder, L"dvx", 0, name))
    throw ServerError(LastErrorText("Nelze vytvořit dočasný soubor"));
  // Deleted by the system when the handle closes, even after a crash.
  win::ScopedKernelHandle h(
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!h) {
    const std::string error = LastErrorText("Nelze vytvořit dočasný soubor");
    DeleteFileW(name);
    throw ServerError(error);
  }
  return std::make_unique<WinSpool>(std::move(h));
}

}  // namespace dorvex::db
