/*
 * Gives the current time from a replaceable source and converts Unix seconds to Time. While the
 * source is empty, the system clock answers.
 */
#include "server/base/text/clock.hpp"

#include "server/base/text/text_errors.hpp"

#include <utility>

namespace Pavona {
namespace {

std::function<Time()>& clock_source() {
  static std::function<Time()> source;
  return source;
}

}  // namespace

Time current_time() {
  const auto& source = clock_source();
  return source ? source() : std::chrono::system_clock::now();
}

std::int64_t current_second() {
  // floor rounds down before 1970 too, where a plain duration_cast would round up towards zero.
  return std::chrono::floor<std::chrono::seconds>(current_time()).time_since_epoch().count();
}

Time from_unix_seconds(std::int64_t seconds) {
  // Time counts nanoseconds in 64 bits.
  constexpr std::int64_t kLimit = 9'000'000'000;
  // 9e9 seconds are 9e18 nanoseconds, just under the 64-bit limit of about 9.22e18.
  if (seconds < -kLimit || seconds > kLimit) throw TextError("Time out of range");
  return Time(std::chrono::seconds(seconds));
}

void set_clock(std::function<Time()> clock) { clock_source() = std::move(clock); }

}  // namespace Pavona
