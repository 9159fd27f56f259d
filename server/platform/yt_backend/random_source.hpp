#pragma once
// The randomness of the platform client (the consent cookie's number, the choice of a
// companion entry). It is the process's generator unless a test fixes it.
#include <cstdint>
#include <functional>

namespace Pavona::YtBackend {

// A whole number drawn uniformly from `low` to `high`, both included (`low` <= `high`).
std::uint64_t random_between(std::uint64_t low, std::uint64_t high);

// Replaces the source; an empty function restores the process's generator.
void set_random_source(std::function<std::uint64_t(std::uint64_t low, std::uint64_t high)> source);

}  // namespace Pavona::YtBackend
