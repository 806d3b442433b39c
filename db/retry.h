// Faults of a link to the server that are worth another try, and the
// pauses between the tries: growing, and spread at random so that a fleet
// of workstations that lost the server together does not come back in
// step.
#pragma once

#include <cstdint>
#include <exception>
#include <random>
#include <string>

#include "db/connection.h"

namespace dorvex::db {

// True for a lost or refused connection and a time-out (SQLSTATE class 08,
// HYT00/HYT01); false for everything the server answered on purpose, a
// refused login among them.
bool IsTransient(const std::exception& e);
bool IsTransient(const std::exception_ptr& e);

struct RetryPolicy {
  // Tries after the first one.
  int retries = 6;
  // The first pause; each later one doubles, up to `max_pause_ms`. A pause
  // is drawn between half of its value and the whole of it.
  int first_pause_ms = 1000;
  int max_pause_ms = 32000;

  // The defaults, changed by DORVEX_RETRIES (0 to 20) and
  // DORVEX_RETRY_PAUSE_MS (1 to 60000, the first pause).
  static RetryPolicy FromEnvironment();
  // The pause before try number `retry` (from 1).
  int PauseMs(int retry, std::mt19937& random) const;
};

// A random source seeded once per process from the system.
std::mt19937& RetryRandom();

// "nový pokus za 3,2 s (2. z 6)": what the log says before a pause.
std::string RetryText(int retry, int retries, int pause_ms);

// The error that ends the tries: the last fault, with `what` (the step, may
// be empty) and the number of tries, as a lost link (08S01).
ServerError GaveUpError(int retries, const std::string& what, const std::exception& last);

// Runs `statement` and gives its result. While it fails with a fault worth
// another try, `before_retry(fault, retry, pause_ms)` logs and waits (and
// may raise to stop), and the next try starts with `reconnect()`; after
// `policy.retries` tries GaveUpError is raised. Any other failure is raised
// as it came.
template <typename Statement, typename Reconnect, typename BeforeRetry>
auto RunWithRetries(const RetryPolicy& policy,
                    const std::string& what,
                    Statement statement,
                    Reconnect reconnect,
                    BeforeRetry before_retry) {
  for (int retry = 0;; ++retry) {
    try {
      if (retry > 0)
        reconnect();
      return statement();
    } catch (const std::exception& e) {
      if (!IsTransient(e))
        throw;
      if (retry >= policy.retries)
        throw GaveUpError(policy.retries, what, e);
      before_retry(e, retry + 1, policy.PauseMs(retry + 1, RetryRandom()));
    }
  }
}

}  // namespace dorvex::db
