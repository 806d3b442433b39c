// POSIX only: the input file on a file descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/input_file.h"

namespace dorvex {

bool InputFile::Open(const std::string& path) {
  // O_NONBLOCK: a pipe at the path is refused below instead of waiting for
  // a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  missing_ = fd < 0 && errno == ENOENT;
  if (fd < 0)
    return false;
  FileHandle opened(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  handle_ = std::move(opened);
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool InputFile::IsOpen() const {
  return handle_.IsValid();
}

int64_t InputFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (!handle_.IsValid())
    return -1;
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(static_cast<int>(handle_.Get()), p + done, n - done,
                              static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    if (r == 0)
      break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

}  // namespace dorvex
