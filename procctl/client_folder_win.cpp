// Win32 only: full and long paths; names compare without regard to case,
// as the file system compares them.
#include <windows.h>

#include <vector>

#include "base/text.h"
#include "procctl/client_folder.h"

namespace dorvex {

bool SamePathText(std::string_view a, std::string_view b) {
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  // The ordinal comparison that ignores case uses the system's upper-case
  // table, the one file names are compared by; a linguistic one would
  // depend on the user's language.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::string ComparedCase(std::string_view path) {
  std::wstring w = Widen(path);
  if (w.empty())
    return {};
  // The invariant upper case, as the file system's own table is close to
  // it and it does not depend on the user's language.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(),
                              static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0)
    return UpperAscii(path);
  std::wstring upper(static_cast<size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()),
                upper.data(), n, nullptr, nullptr, 0);
  return Narrow(upper);
}

std::string FullPath(std::string_view path) {
  const std::wstring w = Widen(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0)
    return std::string(path);
  std::vector<wchar_t> full(n);
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size())
    return std::string(path);
  // Module paths are reported with long names; a folder given in its short
  // form would never match them.
  DWORD m = GetLongPathNameW(full.data(), nullptr, 0);
  if (m > 0) {
    std::vector<wchar_t> long_path(m);
    m = GetLongPathNameW(full.data(), long_path.data(), m);
    if (m > 0 && m < long_path.size())
      return Narrow(std::wstring_view(long_path.data(), m));
  }
  return Narrow(std::wstring_view(full.data(), n));
}

}  // namespace dorvex
