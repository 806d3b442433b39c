#pragma once

#include <string>

namespace dorvex {

// The program's own compile-stamp text: "DATECOMPILE:" and the 12-digit
// build stamp yyyymmddhhnn, as every module built for the client carries.
std::string OwnCompileStampText();

}  // namespace dorvex
