// Module names come from the server and become file names in the client
// folder, so only a plain file name may pass: nothing that climbs out of
// the folder, names a device or a stream, or maps onto another name.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace dorvex
