// The event log: one text file beside the program, named like it with the
// extension ".log", one line per call, opened and closed for every line, or
// kept open while a stretch of work that logs a lot holds it; the lines of
// such a stretch are collected and reach the file in one write whenever it
// is flushed (before a step that changes the client folder), when 64 KB
// have collected, and when the stretch ends, also on an error.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace dorvex {

// "d.m.yyyy hh.nn.ss.zzz " + message + " " (no line end).
std::string FormatLogLine(const LocalTime& t, std::string_view message);

class OpenLogFile;

class EventLog {
 public:
  explicit EventLog(std::string path, Clock& clock = SystemClock());
  ~EventLog();
  // Appends one line. When the file cannot be opened, hands "Chyba zápisu
  // do logu " with the system error code to the failure reporter and
  // returns; a failure after the file is open is raised as
  // std::system_error.
  void Write(std::string_view message);
  const std::string& path() const { return path_; }

  // While held (holds nest), the file stays open between lines and the
  // lines collect; Release writes them when the last hold ends.
  void Hold();
  void Release();
  // Writes the lines collected so far. Raises as Write does after the file
  // is open.
  void Flush();

 private:
  std::string path_;
  Clock& clock_;
  std::mutex mutex_;  // lines come from the interface thread and the worker
  void FlushLocked();
  static constexpr size_t kBufferBytes = 64u << 10;

  int holds_ = 0;
  std::unique_ptr<OpenLogFile> open_;
  std::string buffer_;  // lines collected while held, each ending in CR LF
};

// Holds the log ZapisDoLogu writes to for the life of this object.
class HeldEventLog {
 public:
  HeldEventLog();
  ~HeldEventLog();
  HeldEventLog(const HeldEventLog&) = delete;
  HeldEventLog& operator=(const HeldEventLog&) = delete;

 private:
  EventLog& log_;
};

// The program's own log (program path with ".log").
EventLog& ProgramLog();
// Redirects ZapisDoLogu (tests); nullptr restores the program's log.
void SetLogForTesting(EventLog* log);

void ZapisDoLogu(std::string_view message);
// Writes what the log ZapisDoLogu writes to has collected: before a step
// that changes the client folder, so that a killed process loses no line
// of what came before it.
void FlushEventLog();

// Who hears that a line could not be written because the file could not be
// opened. The log shows nothing itself; the program decides what the user
// sees. Without a reporter such a line is lost silently.
using LogFailureReporter = std::function<void(const std::string& text)>;
void SetLogFailureReporter(LogFailureReporter reporter);

}  // namespace dorvex
