#include "common/event_log.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/path.h"
#include "common/log_file.h"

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

namespace {

std::mutex g_reporter_mutex;
LogFailureReporter& Reporter() {
  static LogFailureReporter reporter;
  return reporter;
}

void ReportFailure(const std::string& text) {
  LogFailureReporter reporter;
  {
    std::lock_guard<std::mutex> lock(g_reporter_mutex);
    reporter = Reporter();
  }
  if (reporter)
    reporter(text);
}

}  // namespace

void SetLogFailureReporter(LogFailureReporter reporter) {
  std::lock_guard<std::mutex> lock(g_reporter_mutex);
  Reporter() = std::move(reporter);
}

EventLog::EventLog(std::string path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

EventLog::~EventLog() = default;

void EventLog::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++holds_;
}

void EventLog::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (holds_ > 0 && --holds_ == 0) {
    try {
      FlushLocked();
    } catch (...) {
      // Releasing ends a stretch of work, also one that is failing; the
      // lines that could not be written are lost with the file.
    }
    buffer_.clear();
    open_.reset();
  }
}

void EventLog::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
}

void EventLog::FlushLocked() {
  if (buffer_.empty() || !open_)
    return;
  std::string block = std::move(buffer_);
  buffer_.clear();
  block.resize(block.size() - 2);  // Append ends the last line itself
  try {
    open_->Append(block);
  } catch (...) {
    // The next line opens the file anew.
    open_.reset();
    throw;
  }
}

void EventLog::Write(std::string_view message) {
  // The time is taken once, before the file is opened.
  const std::string line = FormatLogLine(clock_.Now(), message);
  int error = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holds_ > 0) {
      if (!open_)
        open_ = OpenLogFile::Open(path_, error);
      if (open_) {
        buffer_ += line;
        buffer_ += "\r\n";
        if (buffer_.size() >= kBufferBytes)
          FlushLocked();
        return;
      }
    }
  }
  if (error != 0 || !AppendLogLine(path_, line, error))
    ReportFailure("Chyba zápisu do logu " + std::to_string(error));
}

namespace {
std::atomic<EventLog*> g_test_log{nullptr};

EventLog& CurrentLog() {
  EventLog* log = g_test_log.load();
  return log ? *log : ProgramLog();
}

}  // namespace

void FlushEventLog() {
  CurrentLog().Flush();
}

HeldEventLog::HeldEventLog() : log_(CurrentLog()) {
  log_.Hold();
}

HeldEventLog::~HeldEventLog() {
  log_.Release();
}

EventLog& ProgramLog() {
  static EventLog log(ChangeExtension(ProgramPath(), ".log"));
  return log;
}

void SetLogForTesting(EventLog* log) {
  g_test_log = log;
}

void ZapisDoLogu(std::string_view message) {
  CurrentLog().Write(message);
}

}  // namespace dorvex
