/*
 * Draws whole numbers from a replacement function when one is set, and otherwise from one
 * generator seeded at its first use. Both live in function-local statics, so they exist by the
 * time of the first call.
 */
#include "server/platform/yt_backend/random_source.hpp"

#include <random>

namespace Pavona::YtBackend {

namespace {

std::function<std::uint64_t(std::uint64_t, std::uint64_t)>& source() {
  static std::function<std::uint64_t(std::uint64_t, std::uint64_t)> replaced;
  return replaced;
}

std::mt19937_64& generator() {
  static std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

}  // namespace

std::uint64_t random_between(std::uint64_t low, std::uint64_t high) {
  // The result is passed on unchecked, so a replacement has to keep within `low` and `high`
  // itself.
  if (source()) return source()(low, high);
  std::uniform_int_distribution<std::uint64_t> pick(low, high);
  return pick(generator());
}

void set_random_source(std::function<std::uint64_t(std::uint64_t, std::uint64_t)> replacement) {
  source() = std::move(replacement);
}

}  // namespace Pavona::YtBackend
