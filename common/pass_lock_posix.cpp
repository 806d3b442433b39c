// POSIX only: the pass lock is an flock() on a file in the client folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/pass_lock.h"

namespace dorvex {

PassLock::Result PassLock::TryOnce(const std::string& path) {
  // Everyone may open the file, so that another user's pass can wait on
  // it; flock works on a descriptor opened for reading only.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0)
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return Result::kUnavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? Result::kBusy : Result::kUnavailable;
  }
  handle_ = fd;
  return Result::kAcquired;
}

void PassLock::Release() {
  if (handle_ != kNone) {
    // The file stays: removing it while another copy waits on it would let
    // a third copy lock a new file of the same name.
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
  }
}

}  // namespace dorvex
