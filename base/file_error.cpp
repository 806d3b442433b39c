#include "base/file_error.h"

namespace dorvex {

FileError::FileError(const std::string& action, const std::string& path, int code)
    : std::runtime_error(action + " " + path + ": " + SystemErrorText(code)),
      path_(path),
      code_(code) {}

}  // namespace dorvex
