// The folder whose running clients are closed, and the text form in which
// folders are compared: full path, upper case, trailing separator.
#pragma once

#include <string>
#include <string_view>

namespace dorvex {

// The run's client folder when one is given (not blank), else this
// program's own folder, in the compared form.
std::string ClosingFolder(std::string_view cesta_klienta);

// The folder part of a path with its trailing separator ("C:\KLIENT\" of
// "C:\KLIENT\TAVO.EXE"); empty for a bare name.
std::string FolderWithSeparator(std::string_view path);

// Upper case as the platform's file names compare: every letter on Windows
// (file names there ignore case beyond ASCII too), ASCII letters elsewhere.
std::string UpperPathText(std::string_view path);

// The full path of a folder or file. Windows: relative to the current
// directory, short (8.3) names made long when the path exists. Elsewhere:
// symbolic links resolved when the path exists, else joined to the current
// directory.
std::string FullPath(std::string_view path);

}  // namespace dorvex
