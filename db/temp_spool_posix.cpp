#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/file_error.h"
#include "base/unique_fd_posix.h"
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
  explicit PosixSpool(UniqueFd fd) : fd_(std::move(fd)) {}
  PosixSpool(const PosixSpool&) = delete;
  PosixSpool& operator=(const PosixSpool&) = delete;

  void Append(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = ::pwrite(fd_.Get(), p, n, static_cast<off_t>(size_));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        throw ServerError("Zápis do dočasného souboru selhal: " +
                          SystemErrorText(w < 0 ? errno : ENOSPC));
      p += w;
      n -= static_cast<size_t>(w);
      size_ += static_cast<uint64_t>(w);
    }
  }

  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t r = ::pread(fd_.Get(), p, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        throw ServerError("Čtení dočasného souboru selhalo: " +
                          SystemErrorText(r < 0 ? errno : EIO));
      p += r;
      n -= static_cast<size_t>(r);
      offset += static_cast<uint64_t>(r);
    }
  }

  uint64_t Size() const override { return size_; }

 private:
  UniqueFd fd_;
  uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<TempSpool> TempSpool::Create() {
  std::string folder = TempFolder();
#ifdef O_TMPFILE
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd)
    return std::make_unique<PosixSpool>(std::move(fd));
#endif
  std::string pattern = folder + "/dorvex-spool-XXXXXX";
  UniqueFd named(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!named)
    throw ServerError("Nelze vytvořit dočasný soubor ve složce " + folder + ": " +
                      SystemErrorText(errno));
  ::unlink(pattern.c_str());
  return std::make_unique<PosixSpool>(std::move(named));
}

}  // namespace dorvex::db
