#include "db/retry.h"

#include <algorithm>
#include <cstdlib>

#include "db/connection.h"

namespace dorvex::db {

namespace {

int EnvironmentValue(const char* name, int low, int high, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text)
    return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < low || v > high)
    return fallback;
  return static_cast<int>(v);
}

}  // namespace

bool IsTransient(const std::exception& e) {
  if (const auto* server = dynamic_cast<const ServerError*>(&e)) {
    const std::string& state = server->sqlstate();
    if (state.rfind("08", 0) == 0 || state == "HYT00" || state == "HYT01")
      return true;
    // FreeTDS reports the first sign of a lost link with its own numbers
    // under a general state: the link is gone (20017 unexpected end, 20004
    // a failed read, 20006 a failed write), cannot be made (20009) or
    // timed out (20003).
    switch (server->native_code()) {
      case 20003:
      case 20004:
      case 20006:
      case 20009:
      case 20017:
        return true;
      default:
        return false;
    }
  }
  return false;
}

bool IsTransient(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return IsTransient(x);
  } catch (...) {
    return false;
  }
}

RetryPolicy RetryPolicy::FromEnvironment() {
  RetryPolicy p;
  p.retries = EnvironmentValue("DORVEX_RETRIES", 0, 20, p.retries);
  p.first_pause_ms = EnvironmentValue("DORVEX_RETRY_PAUSE_MS", 1, 60000, p.first_pause_ms);
  p.max_pause_ms = std::max(p.first_pause_ms, p.max_pause_ms * p.first_pause_ms / 1000);
  return p;
}

int RetryPolicy::PauseMs(int retry, std::mt19937& random) const {
  int64_t full = first_pause_ms;
  for (int i = 1; i < retry && full < max_pause_ms; ++i)
    full *= 2;
  full = std::min<int64_t>(full, max_pause_ms);
  std::uniform_int_distribution<int64_t> spread(full / 2, full);
  return static_cast<int>(spread(random));
}

std::mt19937& RetryRandom() {
  thread_local std::mt19937 random{std::random_device{}()};
  return random;
}

ServerError GaveUpError(int retries, const std::string& what, const std::exception& last) {
  return ServerError("Spojení se serverem se nepodařilo obnovit ani po " + std::to_string(retries) +
                         " pokusech" + (what.empty() ? "" : " (" + what + ")") + ": " + last.what(),
                     0, "08S01");
}

std::string RetryText(int retry, int retries, int pause_ms) {
  const int tenths = (pause_ms + 50) / 100;
  return "nový pokus za " + std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) +
         " s (" + std::to_string(retry) + ". z " + std::to_string(retries) + ")";
}

}  // namespace dorvex::db
