// Our own reader and writer of private-profile INI files, for platforms
// without the Windows functions. It follows their rules: section and key
// names compare without regard to case, values are read trimmed and without
// one pair of surrounding quotes, an existing key is replaced in place, a
// new key goes after the last key line of its section, a new section at the
// end of the file, and every other line stays byte for byte as it was.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvex {

// A settings file could not be written; the message names the file.
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of one INI file, edited in memory. Names and values are bytes
// in the file's own encoding; only ASCII letters fold case.
class IniText {
 public:
  explicit IniText(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  // The value of the first matching key in the first matching section.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Every key=value of the first matching section, in file order.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;
  // Stores the value; the file changes even when the value is the same.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// File access with the file in the single-byte Central European code page
// (Windows-1250) and UTF-8 texts in the program. A missing file or key
// reads as "". A write replaces the file through a temporary file and a
// rename, so a crash never leaves half a file; it raises IniWriteError when
// the file is read-only or cannot be written.
std::string ReadIniFileValue(const std::string& path,
                             std::string_view section,
                             std::string_view key);
void WriteIniFileValue(const std::string& path,
                       std::string_view section,
                       std::string_view key,
                       std::string_view value);

}  // namespace dorvex
