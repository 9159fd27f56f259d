#pragma once
// Instants of the stored records: UTC, nanoseconds in 64 bits (years 1678 to 2261).
#include <chrono>

namespace Pavona {

using Time = std::chrono::system_clock::time_point;

}  // namespace Pavona
