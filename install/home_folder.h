// The user's home folder on POSIX systems ($HOME, else the password
// database, else /tmp). Windows has no use for it.
#pragma once

#include <string>

namespace dorvex {

std::string HomeFolder();

}  // namespace dorvex
