// The owner of one open file of the system, for the portable classes that
// keep one (input and output files, the pass lock, the log file): a file
// descriptor on POSIX, a HANDLE on Windows, held as an integer so that
// their headers need no platform header. It is closed exactly once: when
// the owner goes, takes another handle, or is closed on purpose.
#pragma once

#include <cstdint>

namespace dorvex {

class FileHandle {
 public:
  using Native = intptr_t;
  // No handle: -1 is both an invalid descriptor and INVALID_HANDLE_VALUE.
  static constexpr Native kNone = -1;

  FileHandle() = default;
  explicit FileHandle(Native handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other)
      Reset(other.Release());
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Reset(); }

  bool IsValid() const { return handle_ != kNone; }
  Native Get() const { return handle_; }

  // Gives the handle up without closing it.
  Native Release() {
    const Native h = handle_;
    handle_ = kNone;
    return h;
  }
  // Closes the handle held (keeping the thread's last system error, so a
  // failure just before can still be reported) and holds `handle`.
  void Reset(Native handle = kNone);
  // Closes the handle held and says whether the system closed it cleanly
  // (a file system may report a failed write only then); on false the
  // thread's last system error says why. True when nothing was held.
  bool Close();

 private:
  Native handle_ = kNone;
};

}  // namespace dorvex
