#pragma once
// Fixes the clock of the date readers for the length of a test.
#include "server/text/clock.hpp"

#include <chrono>

namespace TestSupport {

// 2024-03-31 12:34:56 UTC: the end of a long month, to show calendar arithmetic.
inline const Pavona::Time kFixedNow =
    Pavona::Time(std::chrono::sys_days(std::chrono::year(2024) / std::chrono::March / 31)) +
    std::chrono::hours(12) + std::chrono::minutes(34) + std::chrono::seconds(56);

class FixedClock {
 public:
  explicit FixedClock(Pavona::Time now = kFixedNow) {
    Pavona::set_clock([now] { return now; });
  }
  ~FixedClock() { Pavona::set_clock({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace TestSupport
