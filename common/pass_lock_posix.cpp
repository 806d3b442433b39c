// POSIX only: the pass lock is an flock() on a file in the client folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/pass_lock.h"

namespace dorvex {

PassLock::Result PassLock::TryOnce(const std::string& path) {
  // Everyone may open the file, so that another user's pass can wait on
  // it; flock works on a descriptor opened for reading only.
  FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file.IsValid())
    file.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.IsValid())
    return Result::kUnavailable;
  if (::flock(static_cast<int>(file.Get()), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? Result::kBusy : Result::kUnavailable;
  handle_ = std::move(file);
  return Result::kAcquired;
}

}  // namespace dorvex
