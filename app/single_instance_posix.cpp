#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/instance_guard_posix.h"
#include "app/instance_name.h"

namespace dorvex {

namespace {
int g_lock_fd = -1;
int g_listen_fd = -1;

// The lock file plays the named mutex; an abstract local socket plays the
// broadcast instance message. Both are per user, as the Windows objects are
// per session.
std::string LockPath(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (dir && *dir) ? dir : "/tmp";
  return base + "/" + name + "-" + std::to_string(getuid()) + ".lock";
}

sockaddr_un SocketAddress(const std::string& name, socklen_t& len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string id = name + "-" + std::to_string(getuid()) + ".instance";
  const size_t n = std::min(id.size(), sizeof addr.sun_path - 2);
  std::memcpy(addr.sun_path + 1, id.data(), n);  // leading NUL: abstract name
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}
}  // namespace

bool JePrvniInstance(const std::string& instance_name) {
  const int fd = open(LockPath(instance_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    socklen_t len;
    const sockaddr_un addr = SocketAddress(instance_name, len);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
      if (connect(s, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
        const char wake = 1;
        (void)!write(s, &wake, 1);
      }
      close(s);
    }
    return false;
  }
  // A lock file that cannot be made counts as no other instance.
  g_lock_fd = fd;
  socklen_t len;
  const sockaddr_un addr = SocketAddress(instance_name, len);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && listen(s, 4) == 0) {
    g_listen_fd = s;
  } else if (s >= 0) {
    close(s);
  }
  return true;
}

bool TakeInstanceMessage() {
  if (g_listen_fd < 0)
    return false;
  bool any = false;
  for (;;) {
    const int c = accept4(g_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
      break;
    close(c);
    any = true;
  }
  return any;
}

}  // namespace dorvex
