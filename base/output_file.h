// A file being written: created or truncated, written in large blocks,
// flushed to the disk when asked, and removed again unless committed, so a
// file that could not be written whole never stays behind. Errors raise
// FileError with the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_handle.h"

namespace dorvex {

class OutputFile {
 public:
  // Creates `path`, or truncates an existing file. A symbolic link at the
  // path is not followed (the open fails); a read-only file is an error.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes and removes the file unless Commit() succeeded.
  ~OutputFile();

  void Write(const void* data, size_t n);
  // Makes the written bytes durable (fsync / FlushFileBuffers).
  void Flush();
  // Closes the file and keeps it.
  void Commit();
  uint64_t written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FileHandle handle_;
  uint64_t written_ = 0;
  uint64_t handed_to_disk_ = 0;  // Linux: bytes whose writing has been started
  bool committed_ = false;
};

}  // namespace dorvex
