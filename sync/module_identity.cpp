#include "sync/module_identity.h"

#include <charconv>
#include <cstdint>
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

char16_t CharAt(std::span<const uint8_t> data, size_t at) {
  return static_cast<char16_t>(data[at] | (data[at + 1] << 8));
}

// The string of `n` characters at `at` holds the marker.
bool HoldsMarker(std::span<const uint8_t> data, size_t at, size_t n) {
  const size_t m = kStampMarker.size();
  for (size_t i = 0; i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && CharAt(data, at + 2 * (i + k)) == kStampMarker[k])
      ++k;
    if (k == m)
      return true;
  }
  return false;
}

// Walks one string-table block as pe::ParseStringBlock does, without
// building its strings: the first string that holds the marker gives the
// block's stamp. False when a string runs past the end of the data (the
// block is damaged, and so is every stamp of the file).
bool StampOfBlock(std::span<const uint8_t> data, bool& found, std::u16string& stamp) {
  bool in_block = false;
  size_t at = 0;
  for (int slot = 0; slot < 16 && at + 2 <= data.size(); ++slot) {
    const size_t n = CharAt(data, at);
    at += 2;
    if (n * 2 > data.size() - at)
      return false;
    if (!in_block && HoldsMarker(data, at, n)) {
      in_block = true;
      stamp.clear();
      for (size_t k = kStampAt; k < n && k < kStampAt + kStampLength; ++k)
        stamp += CharAt(data, at + 2 * k);
    }
    at += n * 2;
  }
  found = found || in_block;
  return true;
}

std::string ReadStamp(pe::ResourceImage& image) {
  // The first stamp string of a block counts; a later block overrides an
  // earlier one.
  bool found = false;
  std::u16string stamp;
  const bool ok = image.VisitStringBlocks(
      [&](std::span<const uint8_t> data) { return StampOfBlock(data, found, stamp); });
  if (!ok || !found)
    return {};
  return Utf16ToUtf8(stamp);
}

std::string ReadVersion(pe::ResourceImage& image) {
  const auto info = image.VersionInfo();
  if (!info)
    return {};
  const auto fixed = pe::FindFixedFileInfo(*info);
  if (!fixed)
    return {};
  // "%u.%u.%u.%u", without printf's parsing: an unchanged pass formats
  // one version a module.
  const uint32_t parts[] = {fixed->file_version_ms >> 16, fixed->file_version_ms & 0xFFFFu,
                            fixed->file_version_ls >> 16, fixed->file_version_ls & 0xFFFFu};
  char text[24];
  char* end = text;
  for (uint32_t part : parts) {
    if (end != text)
      *end++ = '.';
    end = std::to_chars(end, text + sizeof text, part).ptr;
  }
  return std::string(text, end);
}

}  // namespace

IdentitaModulu CtiIdentituModulu(const std::string& path, bool stamp, bool version) {
  IdentitaModulu id;
  if ((!stamp && !version) || IsBlank(path))
    return id;
  pe::FileSource file;
  if (!file.Open(path)) {
    id.missing = file.Missing();
    return id;
  }
  id.opened = true;
  pe::ResourceImage image(file);
  if (!image.IsImage())
    return id;
  if (stamp)
    id.stamp = ReadStamp(image);
  if (version)
    id.version = ReadVersion(image);
  return id;
}

std::string DatumKompilaceSouboru(const std::string& path) {
  return CtiIdentituModulu(path, true, false).stamp;
}

std::string VerzeSouboru(const std::string& path) {
  return CtiIdentituModulu(path, false, true).version;
}

bool MaSeNahradit(const std::string& path,
                  const std::string& server_version,
                  const std::string& server_stamp) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ToFsPath(path), ec))
    return true;
  // Compared as texts for equality: an older local file is replaced just as
  // a newer one, and an unreadable property never equals a server text.
  const IdentitaModulu id = CtiIdentituModulu(path, !server_stamp.empty(), !server_version.empty());
  bool replace = false;
  if (!server_stamp.empty() && Trim(id.stamp) != server_stamp)
    replace = true;
  if (!server_version.empty() && id.version != server_version)
    replace = true;
  return replace;
}

}  // namespace dorvex
