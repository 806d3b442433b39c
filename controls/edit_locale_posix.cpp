// POSIX only. The C library's locale (from the environment) for the
// validating edit, read without changing the process's global locale.
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <string>

#include "base/text.h"
#include "controls/edit_locale.h"

namespace dorvex::controls {

namespace {
// The environment's locale for the category, or the UTF-8 C locale.
locale_t EnvironmentLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (!l)
      l = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char16_t MapCase(char16_t c, bool upper) {
  // Surrogates are no characters of their own.
  if (c >= 0xD800 && c <= 0xDFFF)
    return c;
  const locale_t loc = EnvironmentLocale();
  const wint_t w = static_cast<wint_t>(c);
  const wint_t r =
      loc ? (upper ? towupper_l(w, loc) : towlower_l(w, loc)) : (upper ? towupper(w) : towlower(w));
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}
}  // namespace

char16_t LocaleUpper(char16_t c) {
  return MapCase(c, true);
}

char16_t LocaleLower(char16_t c) {
  return MapCase(c, false);
}

char16_t LocaleDecimalSeparator() {
  const locale_t loc = EnvironmentLocale();
  const char* point = loc ? nl_langinfo_l(RADIXCHAR, loc) : nullptr;
  const std::u16string s = point ? Utf8ToUtf16(point) : std::u16string();
  return s.size() == 1 ? s[0] : u'.';
}

bool LocaleIsEastAsian() {
  return false;
}

}  // namespace dorvex::controls
