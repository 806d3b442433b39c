// Module names come from the server and become file names in the client
// folder, so only a plain file name may pass: nothing that climbs out of
// the folder, names a device or a stream, or maps onto another name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dorvex {

// Longest module name accepted, in characters (the usual file-name limit).
inline constexpr size_t kMaxModuleNameLength = 255;

// "" when `name` is one plain file name; otherwise why it is refused
// (Czech, for the event log). Refused: empty, longer than 255 characters,
// a separator of either kind, "..", a drive or stream colon, a control
// character or one of <>"|?*, a trailing dot or space (Windows drops them,
// so the name would land on another file), a reserved device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with any extension), and
// text that is not valid UTF-8.
std::string ModuleNameProblem(std::string_view name);
inline bool IsPlainModuleName(std::string_view name) {
  return ModuleNameProblem(name).empty();
}

// Module names name their files without regard to case on every platform.
// Where the file system tells case apart, a name is resolved to the
// spelling already in the folder (or the first one used through this
// object), so "ucto.bpl" from the server is the workstation's "UCTO.BPL".
// A name spelled exactly as a file of the folder is that file, even when a
// twin differing only by case lies beside it; of twins that both differ,
// the first in byte order is taken, so the choice never depends on the
// order the folder lists them. Each folder is listed once. The update pass and the plan of the
// store tool resolve through this one class, so they find the same files.
class ModuleFileNames {
 public:
  // `active` false (Windows): paths are joined as given.
  explicit ModuleFileNames(bool active) : active_(active) {}

  // The path of `rel` (components joined with "/") under `root`.
  std::string Resolve(const std::string& root, const std::string& rel);

 private:
  struct Listing {
    std::unordered_set<std::string> exact;
    // Upper-case name -> the spelling a name without an exact match takes.
    std::unordered_map<std::string, std::string> by_upper;
  };
  Listing& ListingOf(const std::string& folder);

  bool active_;
  std::unordered_map<std::string, Listing> listings_;
};

}  // namespace dorvex
