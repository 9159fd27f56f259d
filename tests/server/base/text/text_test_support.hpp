#pragma once
// Fixes the clock of the date readers for the length of a test.
#include "server/base/text/clock.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace TestSupport {

// 2024-03-31 12:34:56 UTC: the end of a long month, to show calendar arithmetic.
inline const Pavona::Time kFixedNow =
    Pavona::Time(std::chrono::sys_days(std::chrono::year(2024) / std::chrono::March / 31)) + std::chrono::hours(12) +
    std::chrono::minutes(34) + std::chrono::seconds(56);

class FixedClock {
 public:
  explicit FixedClock(Pavona::Time now = kFixedNow) {
    Pavona::set_clock([now] { return now; });
  }
  ~FixedClock() { Pavona::set_clock({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

// Sets the C library's local time zone (TZ) for the length of a test, then puts the old one
// back. A zone written as a POSIX rule needs no zone database: "EST5EDT,M3.2.0,M11.1.0".
class LocalTimeZone {
 public:
  explicit LocalTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalTimeZone(const LocalTimeZone&) = delete;
  LocalTimeZone& operator=(const LocalTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace TestSupport
