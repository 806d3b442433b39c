// Paths as the program builds them: folder text, separator, name. The
// separator is the platform's: a backslash on Windows, a slash elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dorvex {

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
#else
inline constexpr char kPathSep = '/';
#endif

// folder + separator + name; the bare name when the folder text is empty.
std::string JoinPath(std::string_view folder, std::string_view name);
// folder + name when the folder already ends with a separator, otherwise
// folder + separator + name.
std::string AppendToFolder(std::string_view folder, std::string_view name);
bool EndsWithSeparator(std::string_view path);
// The folder part of a path, without its trailing separator (except a root).
std::string FolderOf(std::string_view path);
std::string FileNameOf(std::string_view path);
// Path with its extension replaced (`ext` includes the dot).
std::string ChangeExtension(std::string_view path, std::string_view ext);

// `path` made absolute against the current folder, as the platform does
// it, "." and ".." resolved in the text (no link is followed) and without
// a trailing separator except at a root; "" stays "".
std::string AbsolutePath(std::string_view path);

// UTF-8 text to a filesystem path and back (wide on Windows).
std::filesystem::path ToFsPath(std::string_view utf8);
std::string FromFsPath(const std::filesystem::path& p);

// Full path of the running program and its folder (without a trailing
// separator, except at a drive root).
std::string ProgramPath();
std::string ProgramFolder();

}  // namespace dorvex
