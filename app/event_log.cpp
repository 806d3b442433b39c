#include "app/event_log.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>

#include "app/log_file.h"
#include "base/path.h"
#include "base/ui.h"

namespace dorvex {

std::string FormatLogLine(const LocalTime& t, std::string_view message) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%d.%d.%04d %02d.%02d.%02d.%03d ", t.day, t.month, t.year,
                t.hour, t.minute, t.second, t.millisecond);
  std::string line = stamp;
  line += message;
  line += ' ';
  return line;
}

EventLog::EventLog(std::string path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

void EventLog::Write(std::string_view message) {
  // The time is taken once, before the file is opened.
  const std::string line = FormatLogLine(clock_.Now(), message);
  int error = 0;
  if (!AppendLogLine(path_, line, error)) {
    CurrentUi().ShowMessage("Chyba zápisu do logu " + std::to_string(error), "", MsgIcon::kNone,
                            MsgButtons::kOk);
  }
}

namespace {
std::atomic<EventLog*> g_test_log{nullptr};
}

EventLog& ProgramLog() {
  static EventLog log(ChangeExtension(ProgramPath(), ".log"));
  return log;
}

void SetLogForTesting(EventLog* log) {
  g_test_log = log;
}

void ZapisDoLogu(std::string_view message) {
  EventLog* log = g_test_log.load();
  (log ? *log : ProgramLog()).Write(message);
}

}  // namespace dorvex
