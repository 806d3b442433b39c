// Small helpers shared by the tests: temporary folders, file contents, a
// fixed clock, a scripted user interface and a captured event log.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/path.h"
#include "base/ui.h"
#include "common/event_log.h"

namespace dorvex::test {

// Deterministic bytes, different at every offset; another seed gives other
// bytes.
inline std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("dorvex-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return FromFsPath(path_); }
  std::string File(const std::string& name) const { return JoinPath(path(), name); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(ToFsPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(ToFsPath(path), ec);
}

// Sets an environment variable for the life of the object, then removes it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { Set(value); }
  ~ScopedEnv() { Set(nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value : "");
#else
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
#endif
  }
  std::string name_;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t = {}) : t_(t) {}
  LocalTime Now() override { return t_; }
  int64_t NowMs() override { return ms_; }
  void Advance(int64_t ms) { ms_ += ms; }

 private:
  LocalTime t_;
  int64_t ms_ = 1'000'000;
};

// Records every message box and answers from a script (then a default).
class ScriptedUi final : public Ui {
 public:
  ScriptedUi() : previous_(&CurrentUi()) { InstallUi(this); }
  ~ScriptedUi() override { InstallUi(nullptr); }
  MsgResult ShowMessage(std::string_view text,
                        std::string_view,
                        MsgIcon,
                        MsgButtons buttons) override {
    shown.emplace_back(text);
    if (on_message)
      on_message(shown.back());
    if (!answers.empty()) {
      const MsgResult r = answers.front();
      answers.pop_front();
      return r;
    }
    return buttons == MsgButtons::kYesNo ? MsgResult::kNo : MsgResult::kOk;
  }
  void ProcessMessages() override { ++pumped; }
  void Terminate() override { terminated = true; }
  bool Terminated() const override { return terminated; }
  void SetSqlWaitCursor(bool on) override { cursor_changes.push_back(on); }

  std::vector<std::string> shown;
  std::deque<MsgResult> answers;
  std::function<void(const std::string&)> on_message;
  std::vector<bool> cursor_changes;
  // Set by a test's stand-in transfer on the pass's worker as well.
  std::atomic<bool> terminated{false};
  int pumped = 0;

 private:
  Ui* previous_;
};

// Sends ZapisDoLogu into a temporary file for the life of the object and
// gives the lines back (UTF-8, without stamps).
class CapturedLog {
 public:
  CapturedLog() : log_(dir_.File("test.log"), clock_) { SetLogForTesting(&log_); }
  ~CapturedLog() { SetLogForTesting(nullptr); }
  // Every line's message (the text between the stamp and the final space).
  std::vector<std::string> Messages() const;

 private:
  TempDir dir_;
  FixedClock clock_{{2026, 1, 2, 3, 4, 5, 6}};
  EventLog log_;
};

}  // namespace dorvex::test
