// POSIX only: where the installation presets put the client, and how a
// typed folder is completed. There is no drive to put the client on, so it
// goes under the user's home folder.
#include <pwd.h>

#include "base/path.h"
#include "install/home_folder.h"
#include "install/installation_types.h"

namespace dorvex {

std::string QuentaFolder() {
  return JoinPath(HomeFolder(), "quenta");
}

std::string UplnaCestaSlozky(std::string_view zadana) {
  if (zadana.empty() || zadana.front() != '~')
    return AbsolutePath(zadana);
  const size_t slash = zadana.find('/');
  const std::string_view user =
      zadana.substr(1, slash == std::string_view::npos ? slash : slash - 1);
  std::string home;
  if (user.empty()) {
    home = HomeFolder();
  } else if (const passwd* pw = getpwnam(std::string(user).c_str()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    // No such user: the shell leaves the text alone too.
    return AbsolutePath(zadana);
  }
  const std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : zadana.substr(slash + 1);
  return AbsolutePath(rest.empty() ? home : JoinPath(home, rest));
}

}  // namespace dorvex
