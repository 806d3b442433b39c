#pragma once

#include <string>

namespace dorvex {

// The application title that names the single-instance objects: the
// program file's name without folder and extension, every character after
// the first in lower case ("DORVEX.EXE" gives "Dorvex").
std::string InstanceName(const std::string& program_path);

// True when this process is the first instance; otherwise the running one
// has been asked to come to the front. Platform-specific.
bool JePrvniInstance(const std::string& instance_name);

}  // namespace dorvex
