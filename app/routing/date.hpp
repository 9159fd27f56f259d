#pragma once
// A moment as the application's stores keep it: seconds (with fractions) on the system clock.
// The stored form counts seconds since 1 January 2001 00:00 UTC.
#include <chrono>

namespace Nimbrel {

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
using Seconds = std::chrono::duration<double>;

// 1 January 2001 00:00 UTC in seconds since 1970.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

inline Date currentDate() { return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now()); }

inline double secondsSinceReferenceDate(Date date) {
  return date.time_since_epoch().count() - kReferenceDateUnixSeconds;
}

inline Date dateSinceReferenceDate(double seconds) { return Date(Seconds(seconds + kReferenceDateUnixSeconds)); }

}  // namespace Nimbrel
