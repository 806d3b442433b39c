// POSIX only: the user's home folder.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "install/home_folder.h"

namespace dorvex {

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h)
    return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return pw->pw_dir;
  return "/tmp";
}

}  // namespace dorvex
