#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/connection.h"
#include "db/temp_spool.h"

namespace dorvex::db {
namespace {

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

class PosixSpool : public TempSpool {
 public:
  explicit PosixSpool(int fd) : fd_(fd) {}
  ~PosixSpool() override { ::close(fd_); }
  PosixSpool(const PosixSpool&) = delete;
  PosixSpool& operator=(const PosixSpool&) = delete;

  void Append(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(size_));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        throw ServerError(std::string("Temporary file write failed: ") + strerror(errno));
      p += w;
      n -= static_cast<size_t>(w);
      size_ += static_cast<uint64_t>(w);
    }
  }

  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        throw ServerError(std::string("Temporary file read failed: ") + strerror(errno));
      p += r;
      n -= static_cast<size_t>(r);
      offset += static_cast<uint64_t>(r);
    }
  }

  uint64_t Size() const override { return size_; }

 private:
  int fd_;
  uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<TempSpool> TempSpool::Create() {
  std::string folder = TempFolder();
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0)
    return std::make_unique<PosixSpool>(fd);
#endif
  std::string pattern = folder + "/dorvex-spool-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    throw ServerError(std::string("Cannot create a temporary file: ") + strerror(errno));
  ::unlink(pattern.c_str());
  return std::make_unique<PosixSpool>(fd);
}

}  // namespace dorvex::db
