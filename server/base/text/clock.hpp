#pragma once
// The current time as the date readers and the age text see it. It is the system clock
// unless a test fixes it.
#include <chrono>
#include <cstdint>
#include <functional>

namespace Pavona {

using Time = std::chrono::system_clock::time_point;

Time current_time();
// current_time() in whole seconds since the Unix epoch: the moment in which every text made
// from the time stays the same (Http::KeptAnswers).
std::int64_t current_second();

// The instant `seconds` after the Unix epoch; TextError beyond the years that Time holds
// (about 1678 to 2261).
Time from_unix_seconds(std::int64_t seconds);

// Replaces the clock; an empty function restores the system clock. Not for use while
// another thread reads the time.
void set_clock(std::function<Time()> clock);

}  // namespace Pavona
