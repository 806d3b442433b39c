// POSIX only: the zip reader's file operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/unique_fd_posix.h"
#include "sync/zip_reader_files.h"

namespace dorvex::zipfs {

namespace {

bool Fail(std::error_code& ec) {
  ec.assign(errno, std::generic_category());
  return false;
}

class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(UniqueFd fd) : fd_(std::move(fd)) {}
  PosixNewFile(const PosixNewFile&) = delete;
  PosixNewFile& operator=(const PosixNewFile&) = delete;

  bool Write(const void* data, size_t n, std::error_code& ec) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      const ssize_t w = ::write(fd_.Get(), p, n);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        if (w == 0)
          errno = ENOSPC;
        return Fail(ec);
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  bool Finish(bool flush, std::error_code& ec) override {
    if (flush && ::fsync(fd_.Get()) != 0)
      return Fail(ec);
    return ::close(fd_.Release()) == 0 || Fail(ec);
  }

 private:
  UniqueFd fd_;
};

}  // namespace

Kind KindOf(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      Fail(ec);
    return Kind::kMissing;
  }
  if (S_ISLNK(st.st_mode))
    return Kind::kLink;
  if (S_ISDIR(st.st_mode))
    return Kind::kFolder;
  return Kind::kFile;
}

std::unique_ptr<NewFile> CreateNewFile(const std::filesystem::path& path, std::error_code& ec) {
  // O_EXCL refuses a dangling link as well, so nothing is created through one.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) {
    Fail(ec);
    return nullptr;
  }
  return std::make_unique<PosixNewFile>(std::move(fd));
}

bool RenameReplacing(const std::filesystem::path& from,
                     const std::filesystem::path& to,
                     std::error_code& ec) {
  return ::rename(from.c_str(), to.c_str()) == 0 || Fail(ec);
}

bool RemoveFile(const std::filesystem::path& path, std::error_code& ec) {
  return ::unlink(path.c_str()) == 0 || Fail(ec);
}

bool CreateFolder(const std::filesystem::path& path, std::error_code& ec) {
  return ::mkdir(path.c_str(), 0777) == 0 || Fail(ec);
}

bool RemoveFolder(const std::filesystem::path& path, std::error_code& ec) {
  return ::rmdir(path.c_str()) == 0 || Fail(ec);
}

void FlushFolder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd)
    ::fsync(fd.Get());
}

}  // namespace dorvex::zipfs
