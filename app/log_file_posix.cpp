#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/log_file.h"
#include "base/text.h"

namespace dorvex {

bool AppendLogLine(const std::string& path, const std::string& line_utf8, int& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const std::string bytes = Utf8ToCp1250(line_utf8) + "\r\n";
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), "log write");
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0)
    throw std::system_error(errno, std::generic_category(), "log close");
  return true;
}

}  // namespace dorvex
