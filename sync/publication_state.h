// The publication numbers a workstation has accepted, module by module,
// kept beside the client folder's pass lock under a name no module row can
// write: a signed row whose number is lower than the one accepted last is
// an older build published again, and is refused.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace dorvex {

class FileSystem;

inline constexpr const char* kPublicationStateName = "reinstalaceKlient.publikace";

// Upper-case module name -> the publication number accepted last.
using PublicationState = std::map<std::string, int64_t>;

// The state of a client folder; empty when there is none. A damaged file
// (a line that is not "name<TAB>number") counts as no state for that line.
PublicationState LoadPublicationState(const std::string& client_folder);
// Writes the state durably (FileError on failure).
void SavePublicationState(FileSystem& files,
                          const std::string& client_folder,
                          const PublicationState& state);

}  // namespace dorvex
