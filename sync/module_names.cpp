#include "sync/module_names.h"

#include <cstring>
#include <filesystem>

#include "base/path.h"
#include "base/text.h"

namespace dorvex {

namespace {

bool IsDeviceName(std::string_view name) {
  // The device is what stands before the first dot, trailing spaces cut.
  std::string base = UpperAscii(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  static constexpr const char* kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* n : kNames) {
    if (base == n)
      return true;
  }
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")))
    return base[3] >= '0' && base[3] <= '9';
  // COM and LPT with a superscript digit (¹ ² ³) are devices too.
  if (base.size() == 5 && (base.starts_with("COM") || base.starts_with("LPT"))) {
    const std::string_view tail = std::string_view(base).substr(3);
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
  }
  return false;
}

bool IsValidUtf8(std::string_view s) {
  return Utf16ToUtf8(Utf8ToUtf16(s)) == s;
}

}  // namespace

std::string ModuleNameProblem(std::string_view name) {
  if (name.empty())
    return "prázdné jméno";
  if (!IsValidUtf8(name))
    return "jméno není platný text";
  if (Utf8ToUtf16(name).size() > kMaxModuleNameLength)
    return "jméno je delší než 255 znaků";
  if (name.find_first_of("/\\") != std::string_view::npos)
    return "jméno obsahuje oddělovač složek";
  if (name.find("..") != std::string_view::npos)
    return "jméno obsahuje \"..\"";
  if (name.find(':') != std::string_view::npos)
    return "jméno obsahuje jednotku nebo datový proud";
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      return "jméno obsahuje řídicí znak";
    if (std::strchr("<>\"|?*", c))
      return "jméno obsahuje nepřípustný znak";
  }
  if (name.back() == '.' || name.back() == ' ')
    return "jméno končí tečkou nebo mezerou";
  if (IsDeviceName(name))
    return "jméno zařízení";
  return {};
}

std::string ModuleFileNames::Resolve(const std::string& root, const std::string& rel) {
  std::string path = root;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos)
      end = rel.size();
    std::string comp = rel.substr(start, end - start);
    start = end + 1;
    if (active_) {
      Listing& names = ListingOf(path);
      if (!names.exact.contains(comp)) {
        const auto [it, added] = names.by_upper.emplace(UpperAscii(comp), comp);
        if (added)
          names.exact.insert(comp);
        comp = it->second;
      }
    }
    path = JoinPath(path, comp);
  }
  return path;
}

ModuleFileNames::Listing& ModuleFileNames::ListingOf(const std::string& folder) {
  auto [it, inserted] = listings_.try_emplace(folder);
  if (inserted) {
    Listing& l = it->second;
    std::error_code ec;
    for (std::filesystem::directory_iterator d(ToFsPath(folder), ec), e; !ec && d != e;
         d.increment(ec)) {
      const std::string name = FromFsPath(d->path().filename());
      l.exact.insert(name);
      const auto [at, added] = l.by_upper.emplace(UpperAscii(name), name);
      if (!added && name < at->second)
        at->second = name;
    }
  }
  return it->second;
}

}  // namespace dorvex
