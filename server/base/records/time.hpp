#pragma once
// Instants of the stored records: UTC, nanoseconds in 64 bits (years 1678 to 2261).
#include <chrono>

namespace Pavona {

using Time = std::chrono::system_clock::time_point;

// The calendar years whose every instant, with any time-zone offset, Time holds. Readers of
// outside dates refuse years beyond them rather than overflow.
inline constexpr int kFirstTimeYear = 1678;
inline constexpr int kLastTimeYear = 2261;

}  // namespace Pavona
