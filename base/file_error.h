// Errors of file operations as the user reads them: what failed, on which
// path, and the system's reason in Czech (disk full and access denied are
// different answers), with the system's code for support.
#pragma once

#include <stdexcept>
#include <string>

namespace dorvex {

// The calling thread's last system error: errno on POSIX, GetLastError()
// on Windows.
int LastSystemError();

// The system's reason for `code` (a value of LastSystemError) in Czech,
// followed by the code, e.g. "na disku není dost místa (kód 112)".
std::string SystemErrorText(int code);

// True for the codes that mean the disk or the quota is full.
bool IsDiskFullError(int code);

class FileError : public std::runtime_error {
 public:
  // `action` says what failed, e.g. "Nelze zapsat soubor"; the message is
  // action + " " + path + ": " + the reason.
  FileError(const std::string& action, const std::string& path, int code);
  const std::string& path() const { return path_; }
  int code() const { return code_; }

 private:
  std::string path_;
  int code_;
};

}  // namespace dorvex
