// Appending one line to the log file, in the log's code page: the ANSI code
// page on Windows, Windows-1250 elsewhere.
#pragma once

#include <string>

namespace dorvex {

// Opens (or creates) the file, appends `line_utf8` with a CR LF line end and
// closes it. Returns false with the system error code when the file cannot
// be opened; raises std::system_error when writing or closing fails.
bool AppendLogLine(const std::string& path, const std::string& line_utf8, int& error);

}  // namespace dorvex
