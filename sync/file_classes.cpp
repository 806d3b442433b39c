#include "sync/file_classes.h"

#include "base/text.h"

namespace dorvex {

bool PatriDoAktualizace(const std::string& soubor) {
  static constexpr const char* kMarkers[] = {".BPL", ".CSY", ".DIC", ".AFF"};
  // Upper case, as the name is compared.
  static constexpr const char* kRuntime[] = {
      "LIBCHARSET-1.DLL",       "LIBEAY32.DLL",           "LIBGCC_S_DW2-1.DLL",
      "SSLEAY32.DLL",           "LIBEETSIGNER.DLL",       "LIBWINPTHREAD-1.DLL",
      "WEBVIEW2LOADER_X86.DLL", "WEBVIEW2LOADER_X64.DLL", "TAVO.EXE"};
  const std::string upper = UpperAscii(soubor);
  for (const char* m : kMarkers) {
    if (upper.find(m) != std::string::npos)
      return true;
  }
  for (const char* r : kRuntime) {
    if (upper == r)
      return true;
  }
  return false;
}

}  // namespace dorvex
