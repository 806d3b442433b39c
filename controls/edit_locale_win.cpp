// Win32 only. The user's locale settings for the validating edit.
#include <windows.h>

#include "controls/edit_locale.h"

namespace dorvex::controls {

namespace {
char16_t MapCase(char16_t c, DWORD flag) {
  wchar_t in[1] = {static_cast<wchar_t>(c)};
  wchar_t out[4] = {};
  const int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flag | LCMAP_LINGUISTIC_CASING, in, 1, out,
                              4, nullptr, nullptr, 0);
  if (n >= 1)
    return static_cast<char16_t>(out[0]);
  // Without the linguistic mapping: the system's own table.
  wchar_t buf[2] = {static_cast<wchar_t>(c), 0};
  if (flag == LCMAP_UPPERCASE)
    CharUpperBuffW(buf, 1);
  else
    CharLowerBuffW(buf, 1);
  return static_cast<char16_t>(buf[0]);
}
}  // namespace

char16_t LocaleUpper(char16_t c) {
  return MapCase(c, LCMAP_UPPERCASE);
}

char16_t LocaleLower(char16_t c) {
  return MapCase(c, LCMAP_LOWERCASE);
}

char16_t LocaleDecimalSeparator() {
  wchar_t buf[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) == 2)
    return static_cast<char16_t>(buf[0]);
  return u'.';
}

bool LocaleIsEastAsian() {
  return GetSystemMetrics(SM_DBCSENABLED) != 0;
}

}  // namespace dorvex::controls
