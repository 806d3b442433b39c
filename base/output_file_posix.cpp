// POSIX only: the output file on a file descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_error.h"
#include "base/output_file.h"

namespace dorvex {

OutputFile::OutputFile(const std::string& path) : path_(path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0)
    throw FileError("Nelze vytvořit soubor", path, errno);
  handle_.Reset(fd);
}

OutputFile::OutputFile(const std::string& path, uint64_t keep)
    : path_(path), keep_uncommitted_(true) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0)
    throw FileError("Nelze otevřít soubor", path, errno);
  handle_.Reset(fd);
  if (::ftruncate(fd, static_cast<off_t>(keep)) != 0 ||
      ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0) {
    throw FileError("Nelze otevřít soubor", path, errno);
  }
  written_ = keep;
  handed_to_disk_ = keep;
}

OutputFile::~OutputFile() {
  handle_.Reset();
  if (!committed_ && !keep_uncommitted_)
    ::unlink(path_.c_str());
}

void OutputFile::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(static_cast<int>(handle_.Get()), p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      throw FileError("Nelze zapsat soubor", path_, w < 0 ? errno : ENOSPC);
    p += w;
    n -= static_cast<size_t>(w);
    written_ += static_cast<uint64_t>(w);
  }
#ifdef __linux__
  // A large file starts on its way to the disk while the rest of it is
  // still arriving, so the flush before the swap waits for its tail only
  // instead of for the whole file after the transfer. The call only starts
  // the writing; it does not wait for it.
  constexpr uint64_t kStep = 8u << 20;
  if (written_ - handed_to_disk_ >= kStep) {
    ::sync_file_range(static_cast<int>(handle_.Get()), static_cast<off_t>(handed_to_disk_),
                      static_cast<off_t>(written_ - handed_to_disk_), SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
  }
#endif
}

void OutputFile::Flush() {
  if (::fsync(static_cast<int>(handle_.Get())) != 0)
    throw FileError("Nelze uložit soubor na disk", path_, errno);
}

void OutputFile::Commit() {
  // close() reports write errors some file systems hold back until then.
  if (!handle_.Close())
    throw FileError("Nelze zapsat soubor", path_, errno);
  committed_ = true;
}

}  // namespace dorvex
