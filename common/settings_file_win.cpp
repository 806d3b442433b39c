#include <windows.h>

#include <vector>

#include "base/text.h"
#include "common/settings_file.h"

namespace dorvex::profile {

namespace {

// A bare file name would send the profile functions to the Windows folder;
// the program means the current folder, as everywhere else.
std::wstring ProfilePath(const std::string& path) {
  std::wstring w = Widen(path);
  if (!w.empty() && w.find_first_of(L"\\/:") == std::wstring::npos)
    w = L".\\" + w;
  return w;
}

}  // namespace

std::string Read(const std::string& section, const std::string& key, const std::string& path) {
  if (path.empty())
    return {};
  const std::wstring file = ProfilePath(path);
  const std::wstring s = Widen(section), k = Widen(key);
  std::vector<wchar_t> buf(256);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(s.c_str(), k.c_str(), L"", buf.data(),
                                             static_cast<DWORD>(buf.size()), file.c_str());
    // A value that filled the buffer may have been cut: ask again with more.
    if (n + 1 < buf.size() || buf.size() >= (1u << 20)) {
      return Narrow(std::wstring_view(buf.data(), n));
    }
    buf.resize(buf.size() * 4);
  }
}

void Write(const std::string& section,
           const std::string& key,
           const std::string& value,
           const std::string& path) {
  if (!WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                                  ProfilePath(path).c_str())) {
    throw IniWriteError(path);
  }
}

}  // namespace dorvex::profile
