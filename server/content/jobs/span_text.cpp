/*
 * Cuts sign, days, clock and fraction out of the span's nanoseconds with integer arithmetic, so
 * nothing is rounded.
 */
#include "server/content/jobs/span_text.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace Pavona::Jobs {

std::string span_text(Core::Duration span) {
  using std::chrono::nanoseconds;
  const std::int64_t count = std::chrono::duration_cast<nanoseconds>(span).count();
  // The magnitude as unsigned, so that the most negative span has one too.
  const std::uint64_t total = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const std::uint64_t nanos = total % kSecond;
  const std::uint64_t seconds = total / kSecond;
  // 93784.5 seconds make 1 day with 7384 seconds left, which are 2 hours, 3 minutes and 4 seconds:
  // "1.02:03:04.500000000".
  const std::uint64_t days = seconds / 86400;
  std::string text = count < 0 ? "-" : "";
  if (days > 0) text += std::to_string(days) + ".";
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", static_cast<unsigned>(seconds % 86400 / 3600),
                static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60));
  text += clock;
  if (nanos != 0) {
    char fraction[16];
    // Padded with zeros on the left, so 5 nanoseconds read ".000000005" and not ".5".
    std::snprintf(fraction, sizeof fraction, ".%09u", static_cast<unsigned>(nanos));
    text += fraction;
  }
  return text;
}

}  // namespace Pavona::Jobs
