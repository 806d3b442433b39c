#include "build_stamp.h"
#include "common/build_info.h"

namespace dorvex {

std::string OwnCompileStampText() {
  return std::string("DATECOMPILE:") + DORVEX_BUILD_STAMP;
}

}  // namespace dorvex
