#include "base/path.h"

namespace dorvex {

static bool IsSep(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && IsSep(path.back());
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty())
    return std::string(name);
  std::string r(folder);
  r += kPathSep;
  r += name;
  return r;
}

std::string AppendToFolder(std::string_view folder, std::string_view name) {
  std::string r(folder);
  if (!EndsWithSeparator(folder))
    r += kPathSep;
  r += name;
  return r;
}

static size_t LastSep(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSep(path[i - 1]))
      return i - 1;
  }
  return std::string_view::npos;
}

std::string FolderOf(std::string_view path) {
  const size_t p = LastSep(path);
  if (p == std::string_view::npos)
    return {};
  if (p == 0)
    return std::string(path.substr(0, 1));  // "/"
  if (p == 2 && path[1] == ':')
    return std::string(path.substr(0, 3));  // "C:\"
  return std::string(path.substr(0, p));
}

std::string FileNameOf(std::string_view path) {
  const size_t p = LastSep(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ChangeExtension(std::string_view path, std::string_view ext) {
  const size_t sep = LastSep(path);
  const size_t dot = path.rfind('.');
  std::string base(path);
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    base = std::string(path.substr(0, dot));
  }
  return base + std::string(ext);
}

std::filesystem::path ToFsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FromFsPath(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty())
    return {};
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(ToFsPath(path), ec);
  if (ec)
    return std::string(path);
  // "." and ".." are resolved in the text; a trailing separator goes
  // (except at a root), so "x", "x/" and "x/." name the folder alike.
  std::string r = FromFsPath(abs.lexically_normal());
  while (r.size() > 1 && EndsWithSeparator(r) && FolderOf(r) != r)
    r.pop_back();
  return r;
}

std::string ProgramFolder() {
  return FolderOf(ProgramPath());
}

}  // namespace dorvex
