// The workstation's locale as the validating edit uses it: case conversion
// of one character and the decimal separator. Windows: the user's locale
// settings; elsewhere: the C library's locale from the environment.
#pragma once

namespace dorvex::controls {

char16_t LocaleUpper(char16_t c);
char16_t LocaleLower(char16_t c);
// The user's decimal separator ("," on a Czech workstation); "." when it
// cannot be read or is longer than one UTF-16 character.
char16_t LocaleDecimalSeparator();
// True when the system locale is East Asian (a double-byte code page).
bool LocaleIsEastAsian();

}  // namespace dorvex::controls
