#include <windows.h>

#include "base/text.h"
#include "build_stamp.h"
#include "common/build_info.h"

namespace dorvex {

// Read from the program's string table, where the build put it; the
// compiled-in copy serves a program built without the resource (tests).
std::string OwnCompileStampText() {
  wchar_t buf[64];
  const int n = LoadStringW(GetModuleHandleW(nullptr), 100, buf, 64);
  if (n > 0)
    return Narrow(std::wstring_view(buf, static_cast<size_t>(n)));
  return std::string("DATECOMPILE:") + DORVEX_BUILD_STAMP;
}

}  // namespace dorvex
