// The event log: one text file beside the program, named like it with the
// extension ".log", one line per call, opened and closed for every line.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace dorvex {

// "d.m.yyyy hh.nn.ss.zzz " + message + " " (no line end).
std::string FormatLogLine(const LocalTime& t, std::string_view message);

class EventLog {
 public:
  explicit EventLog(std::string path, Clock& clock = SystemClock());
  // Appends one line. When the file cannot be opened, shows "Chyba zápisu
  // do logu " with the system error code and returns; a failure after the
  // file is open is raised as std::system_error.
  void Write(std::string_view message);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Clock& clock_;
};

// The program's own log (program path with ".log").
EventLog& ProgramLog();
// Redirects ZapisDoLogu (tests); nullptr restores the program's log.
void SetLogForTesting(EventLog* log);

void ZapisDoLogu(std::string_view message);

}  // namespace dorvex
