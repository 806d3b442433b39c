// The freedesktop conventions that stand in for shell links and shell
// folders on Linux: desktop entry files and the XDG base and user folders.
// Pure text and path rules, so they are tested on every platform.
#pragma once

#include <string>

namespace dorvex::freedesktop {

// One argument of a desktop entry's Exec key: quoted when it holds a
// reserved character, with the characters that stay special inside quotes
// escaped, and with "%" doubled (it starts a field code).
std::string ExecArgument(const std::string& arg);

// A value of a desktop entry (string and localestring types): backslash,
// line feed, tab and carriage return written as escapes.
std::string EscapeValue(const std::string& value);

// A desktop entry that starts the program `target`: shown as `name`,
// described by `comment` (no Comment key when empty), with no arguments,
// working folder or icon of its own.
std::string DesktopEntryText(const std::string& name,
                             const std::string& comment,
                             const std::string& target);

// An XDG base folder: the variable's value when it is an absolute path,
// otherwise `home` + "/" + `fallback` (a relative value is ignored, as the
// base folder rules require).
std::string BaseFolder(const char* variable_value, const std::string& home, const char* fallback);

// The desktop folder named by XDG_DESKTOP_DIR in the text of a
// user-dirs.dirs file ("$HOME/..." or an absolute path, in double quotes);
// "" when the file does not name one.
std::string DesktopFolderFromUserDirs(const std::string& user_dirs_text, const std::string& home);

}  // namespace dorvex::freedesktop
