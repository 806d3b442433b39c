// A file opened for reading at offsets, straight through the system's calls:
// one handle, no stream buffer, so a reader that knows which bytes it needs
// pays one system call per read and nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_handle.h"

namespace dorvex {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() = default;

  // Opens an existing regular file read-only, sharing it with writers and
  // renames (a client may hold it). False when it cannot be opened or is
  // not a regular file; the size is taken here.
  bool Open(const std::string& path);
  bool IsOpen() const;
  // After a failed Open: nothing of that name is there (as opposed to a
  // file that is there but cannot be read).
  bool Missing() const { return missing_; }
  uint64_t Size() const { return size_; }
  // Reads up to `n` bytes at `offset`; the count read, short only at the end
  // of the file; -1 on a read error.
  int64_t ReadAt(uint64_t offset, void* buf, size_t n);

 private:
  FileHandle handle_;
  uint64_t size_ = 0;
  bool missing_ = false;
};

}  // namespace dorvex
