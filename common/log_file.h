// Appending lines to the log file, in the log's code page: the ANSI code
// page on Windows, Windows-1250 elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/file_handle.h"

namespace dorvex {

// Opens (or creates) the file, appends `line_utf8` with a CR LF line end and
// closes it. Returns false with the system error code when the file cannot
// be opened; raises std::system_error when writing or closing fails.
bool AppendLogLine(const std::string& path, const std::string& line_utf8, int& error);

// The log file kept open for appending while many lines follow each other.
// Every line is handed to the system with one write as it comes, nothing is
// held back in the program, so a line is in the file even when the process
// is killed right after.
class OpenLogFile {
 public:
  // nullptr with the system error code when the file cannot be opened.
  static std::unique_ptr<OpenLogFile> Open(const std::string& path, int& error);
  ~OpenLogFile() = default;
  OpenLogFile(const OpenLogFile&) = delete;
  OpenLogFile& operator=(const OpenLogFile&) = delete;

  // Appends `line_utf8` with a CR LF line end; raises std::system_error
  // when the write fails.
  void Append(const std::string& line_utf8);

 private:
  explicit OpenLogFile(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;
};

}  // namespace dorvex
