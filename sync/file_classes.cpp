#include "sync/file_classes.h"

#include "base/text.h"

namespace dorvex {

bool PatriDoAktualizace(const std::string& soubor) {
  static constexpr const char* kMarkers[] = {".BPL", ".CSY", ".DIC", ".AFF"};
  static constexpr const char* kRuntime[] = {
      "libcharset-1.dll",       "libeay32.dll",           "libgcc_s_dw2-1.dll",
      "ssleay32.dll",           "libeetsigner.dll",       "libwinpthread-1.dll",
      "WEBVIEW2LOADER_X86.DLL", "WEBVIEW2LOADER_X64.DLL", "TAVO.EXE"};
  const std::string upper = UpperAscii(soubor);
  for (const char* m : kMarkers) {
    if (upper.find(m) != std::string::npos)
      return true;
  }
  for (const char* r : kRuntime) {
    if (upper == UpperAscii(r))
      return true;
  }
  return false;
}

}  // namespace dorvex
