#include "procctl/process_launch.h"

namespace dorvex {

std::string ProcessLaunchErrorText(int code) {
  return " Nelze vytvorit proces -  Error code " + std::to_string(code);
}

}  // namespace dorvex
