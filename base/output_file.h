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
  // Opens `path` to go on writing it after its first `keep` bytes (what
  // lies beyond them goes; a missing file is created, and then `keep` must
  // be 0). Such a file stays when it is not committed: what arrived of a
  // module is worth keeping for the next try. Writes start at `keep`, and
  // written() counts from there.
  OutputFile(const std::string& path, uint64_t keep);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes the file, and removes it unless Commit() succeeded or it was
  // opened to go on.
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
  bool keep_uncommitted_ = false;
};

}  // namespace dorvex
