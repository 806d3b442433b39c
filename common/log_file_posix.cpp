// POSIX only: appending lines to the event log on a file descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text.h"
#include "common/log_file.h"

namespace dorvex {

namespace {

int OpenForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// The line in the log's code page, written at the end of the file: one
// write call unless the system takes less.
void WriteLine(int fd, const std::string& line_utf8) {
  const std::string bytes = Utf8ToCp1250(line_utf8) + "\r\n";
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "log write");
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool AppendLogLine(const std::string& path, const std::string& line_utf8, int& error) {
  FileHandle file(OpenForAppending(path));
  if (!file.IsValid()) {
    error = errno;
    return false;
  }
  WriteLine(static_cast<int>(file.Get()), line_utf8);
  // Closed here, not by the owner: a failed close (data not written) is
  // reported.
  if (!file.Close())
    throw std::system_error(errno, std::generic_category(), "log close");
  return true;
}

std::unique_ptr<OpenLogFile> OpenLogFile::Open(const std::string& path, int& error) {
  FileHandle file(OpenForAppending(path));
  if (!file.IsValid()) {
    error = errno;
    return nullptr;
  }
  return std::unique_ptr<OpenLogFile>(new OpenLogFile(std::move(file)));
}

void OpenLogFile::Append(const std::string& line_utf8) {
  WriteLine(static_cast<int>(handle_.Get()), line_utf8);
}

}  // namespace dorvex
