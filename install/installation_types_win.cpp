// Win32 only: where the installation presets put the client, and how a
// typed folder is completed.
#include "base/path.h"
#include "install/installation_types.h"

namespace dorvex {

std::string QuentaFolder() {
  return "C:\\quenta";
}

// "~" is an ordinary character of a Windows folder name.
std::string UplnaCestaSlozky(std::string_view zadana) {
  return AbsolutePath(zadana);
}

}  // namespace dorvex
