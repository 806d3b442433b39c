// Text helpers shared by every subsystem. Text inside the program is UTF-8
// in std::string; UTF-16 appears only at Win32 boundaries.
#pragma once

#include <string>
#include <string_view>

namespace dorvex {

// Removes leading and trailing characters with codes 32 and below.
std::string Trim(std::string_view s);
bool IsBlank(std::string_view s);

// ASCII-only case mapping: file names, window classes and mode letters are
// compared this way, whatever the workstation's locale.
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Position of `needle` in `hay` ignoring ASCII case, or npos.
size_t FindIgnoreCase(std::string_view hay, std::string_view needle, size_t from = 0);
bool EndsWith(std::string_view s, std::string_view suffix);

// UTF-8 <-> UTF-16. Invalid input is replaced with U+FFFD, never rejected.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
#ifdef _WIN32
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
#endif

// UTF-8 to Windows-1250 (Central European). Characters the code page lacks
// become '?'.
std::string Utf8ToCp1250(std::string_view s);
std::string Cp1250ToUtf8(std::string_view s);

}  // namespace dorvex
