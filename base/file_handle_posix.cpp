// POSIX only: a FileHandle is a file descriptor.
#include <unistd.h>

#include <cerrno>

#include "base/file_handle.h"

namespace dorvex {

void FileHandle::Reset(Native handle) {
  if (handle_ != kNone) {
    const int error = errno;
    ::close(static_cast<int>(handle_));
    errno = error;
  }
  handle_ = handle;
}

bool FileHandle::Close() {
  const Native h = Release();
  return h == kNone || ::close(static_cast<int>(h)) == 0;
}

}  // namespace dorvex
