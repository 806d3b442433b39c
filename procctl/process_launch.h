// Starting another program without waiting for it.
#pragma once

#include <string>

namespace dorvex {

// Starts `application` with `command_line` (which begins with the started
// program's name or quoted path), in this program's own folder. A failure
// is shown as " Nelze vytvorit proces -  Error code <n>" and swallowed.
void SpustProces(const std::string& application, const std::string& command_line);

// The failure text for a system error code.
std::string ProcessLaunchErrorText(int code);

}  // namespace dorvex
