// POSIX only: where the installation presets put the client. There is no
// drive to put it on, so it goes under the user's home folder.
#include "base/path.h"
#include "install/home_folder.h"
#include "install/installation_types.h"

namespace dorvex {

std::string QuentaFolder() {
  return JoinPath(HomeFolder(), "quenta");
}

}  // namespace dorvex
