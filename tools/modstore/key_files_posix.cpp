// The private key file on POSIX systems: created exclusively, mode 0600.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/modstore/key_files.h"

namespace dorvex::modstore {

void WriteNewSecretFile(const std::string& path, const std::string& text) {
  // O_EXCL with O_CREAT also refuses a link standing at the path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    if (e == EEXIST)
      throw std::runtime_error("\"" + path + "\" exists already; a key file is never overwritten");
    throw std::runtime_error("cannot create \"" + path + "\": " + std::strerror(e));
  }
  // A umask may take bits away but never adds any: the mode is 0600 or
  // tighter; fchmod makes it exactly that whatever the umask was.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int e = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write \"" + path + "\": " + std::strerror(e));
  }
}

}  // namespace dorvex::modstore
