// The folder whose running clients are closed, and how folders compare: as
// the platform's file system tells names apart (case ignored on Windows,
// exact elsewhere).
#pragma once

#include <string>
#include <string_view>

namespace dorvex {

// The run's client folder when one is given (not blank), else this
// program's own folder: its full path with one trailing separator, in
// ComparedCase.
std::string ClosingFolder(std::string_view cesta_klienta);

// The folder part of a path with its trailing separator ("C:\KLIENT\" of
// "C:\KLIENT\TAVO.EXE"); empty for a bare name.
std::string FolderWithSeparator(std::string_view path);

// True when two paths are the same text as the file system compares names:
// case ignored on Windows, by the system's own upper-case table (beyond
// ASCII too); exactly elsewhere, where "/x/tavo" and "/x/TAVO" are two
// folders.
bool SamePathText(std::string_view a, std::string_view b);

// A path in the one case in which the program names a folder: upper case on
// Windows, where case does not tell folders apart; as written elsewhere,
// where it does.
std::string ComparedCase(std::string_view path);

// The full path of a folder or file. Windows: relative to the current
// directory, short (8.3) names made long when the path exists. Elsewhere:
// symbolic links resolved when the path exists, else joined to the current
// directory.
std::string FullPath(std::string_view path);

}  // namespace dorvex
