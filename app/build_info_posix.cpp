#include "app/build_info.h"
#include "build_stamp.h"

namespace dorvex {

std::string OwnCompileStampText() {
  return std::string("DATECOMPILE:") + DORVEX_BUILD_STAMP;
}

}  // namespace dorvex
