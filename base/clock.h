// The clock seam: the log stamps lines with local time, the progress panel
// measures transfers. Tests substitute a fixed or stepping clock.
#pragma once

#include <cstdint>

namespace dorvex {

struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual LocalTime Now() = 0;
  // Milliseconds on a steady scale, for measuring spans.
  virtual int64_t NowMs() = 0;
};

Clock& SystemClock();

}  // namespace dorvex
