// Win32 only: where the installation presets put the client.
#include "install/installation_types.h"

namespace dorvex {

std::string QuentaFolder() {
  return "C:\\quenta";
}

}  // namespace dorvex
