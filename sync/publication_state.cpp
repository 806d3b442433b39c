#include "sync/publication_state.h"

#include <charconv>

#include "base/files.h"
#include "base/path.h"
#include "base/text.h"

namespace dorvex {

namespace {
// Far more than a module table's rows need.
constexpr size_t kMaxStateBytes = 16u << 20;
}  // namespace

PublicationState LoadPublicationState(const std::string& client_folder) {
  PublicationState state;
  std::string text;
  if (ReadSmallRegularFile(JoinPath(client_folder, kPublicationStateName), kMaxStateBytes, text) !=
      SmallFileRead::kOk) {
    return state;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      nl = text.size();
    const std::string_view line(text.data() + at, nl - at);
    at = nl + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0)
      continue;
    int64_t number = 0;
    const std::string_view digits = line.substr(tab + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size())
      continue;
    state[UpperAscii(line.substr(0, tab))] = number;
  }
  return state;
}

void SavePublicationState(FileSystem& files,
                          const std::string& client_folder,
                          const PublicationState& state) {
  std::string text;
  for (const auto& [name, number] : state)
    text += name + "\t" + std::to_string(number) + "\n";
  files.WriteFileDurably(JoinPath(client_folder, kPublicationStateName), text);
}

}  // namespace dorvex
