#include "install/freedesktop.h"

#include <sstream>

#include "base/text.h"

namespace dorvex::freedesktop {

std::string ExecArgument(const std::string& arg) {
  // Reserved characters of the Exec key: an argument holding any of them
  // must be quoted.
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  if (quote)
    out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
      out += '\\';
    if (c == '%')
      out += '%';
    out += c;
  }
  if (quote)
    out += '"';
  return out;
}

std::string EscapeValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string DesktopEntryText(const std::string& name,
                             const std::string& comment,
                             const std::string& target) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + EscapeValue(name) + "\n";
  if (!comment.empty())
    text += "Comment=" + EscapeValue(comment) + "\n";
  // The Exec value is unescaped as a string first, then split into
  // arguments: both levels apply.
  text += "Exec=" + EscapeValue(ExecArgument(target)) + "\n";
  text += "Terminal=false\n";
  return text;
}

std::string BaseFolder(const char* variable_value, const std::string& home, const char* fallback) {
  if (variable_value && variable_value[0] == '/')
    return variable_value;
  return home + "/" + fallback;
}

std::string DesktopFolderFromUserDirs(const std::string& user_dirs_text, const std::string& home) {
  std::istringstream in(user_dirs_text);
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    static constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    if (t.compare(0, kKey.size(), kKey) != 0)
      continue;
    std::string_view rest = std::string_view(t).substr(kKey.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
      rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=')
      continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
      rest.remove_prefix(1);
    if (rest.size() < 2 || rest.front() != '"')
      continue;
    // The value runs to the closing quote; a backslash escapes the next
    // character.
    std::string value;
    size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size())
        ++i;
      value += rest[i];
    }
    if (i >= rest.size())
      continue;
    static constexpr std::string_view kHome = "$HOME";
    if (value.compare(0, kHome.size(), kHome) == 0 &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      value = home + value.substr(kHome.size());
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    while (value.size() > 1 && value.back() == '/')
      value.pop_back();
    // The last assignment wins, as when the file is read by a shell.
    found = value;
  }
  return found;
}

}  // namespace dorvex::freedesktop
