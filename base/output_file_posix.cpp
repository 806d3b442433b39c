// POSIX only: the output file on a file descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_error.h"
#include "base/output_file.h"

namespace dorvex {

OutputFile::OutputFile(const std::string& path) : path_(path), handle_(-1) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0)
    throw FileError("Nelze vytvořit soubor", path, errno);
  handle_ = fd;
}

OutputFile::~OutputFile() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
  if (!committed_)
    ::unlink(path_.c_str());
}

void OutputFile::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(static_cast<int>(handle_), p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      throw FileError("Nelze zapsat soubor", path_, w < 0 ? errno : ENOSPC);
    p += w;
    n -= static_cast<size_t>(w);
    written_ += static_cast<uint64_t>(w);
  }
}

void OutputFile::Flush() {
  if (::fsync(static_cast<int>(handle_)) != 0)
    throw FileError("Nelze uložit soubor na disk", path_, errno);
}

void OutputFile::Commit() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  // close() reports write errors some file systems hold back until then.
  if (::close(fd) != 0)
    throw FileError("Nelze zapsat soubor", path_, errno);
  committed_ = true;
}

}  // namespace dorvex
