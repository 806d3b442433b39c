#include "sync/module_identity.h"

#include <cstdio>
#include <system_error>

#include "base/path.h"
#include "base/text.h"
#include "sync/pe_resources.h"

namespace dorvex {

namespace {

constexpr std::u16string_view kStampMarker = u"DATECOMPILE";
// The stamp follows the 12-character prefix "DATECOMPILE:".
constexpr size_t kStampAt = 12;
constexpr size_t kStampLength = 12;

bool OpenModule(const std::string& path, pe::FileSource& file) {
  if (IsBlank(path))
    return false;
  return file.Open(ToFsPath(path));
}

}  // namespace

std::string DatumKompilaceSouboru(const std::string& path) {
  pe::FileSource file;
  if (!OpenModule(path, file))
    return {};
  const auto blocks = pe::ReadStringBlocks(file);
  if (!blocks)
    return {};
  // The first stamp string of a block counts; a later block overrides an
  // earlier one.
  std::u16string stamp;
  for (const pe::StringBlock& block : *blocks) {
    for (const std::u16string& s : block) {
      if (s.find(kStampMarker) != std::u16string::npos) {
        stamp = s.size() > kStampAt ? s.substr(kStampAt, kStampLength) : std::u16string();
        break;
      }
    }
  }
  return Utf16ToUtf8(stamp);
}

std::string VerzeSouboru(const std::string& path) {
  pe::FileSource file;
  if (!OpenModule(path, file))
    return {};
  const auto info = pe::ReadVersionInfo(file);
  if (!info)
    return {};
  const auto fixed = pe::FindFixedFileInfo(*info);
  if (!fixed)
    return {};
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", fixed->file_version_ms >> 16,
                fixed->file_version_ms & 0xFFFFu, fixed->file_version_ls >> 16,
                fixed->file_version_ls & 0xFFFFu);
  return text;
}

bool MaSeNahradit(const std::string& path,
                  const std::string& server_version,
                  const std::string& server_stamp) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ToFsPath(path), ec))
    return true;
  // Compared as texts for equality: an older local file is replaced just as
  // a newer one, and an unreadable property never equals a server text.
  bool replace = false;
  if (!server_stamp.empty() && Trim(DatumKompilaceSouboru(path)) != server_stamp)
    replace = true;
  if (!server_version.empty() && VerzeSouboru(path) != server_version)
    replace = true;
  return replace;
}

}  // namespace dorvex
