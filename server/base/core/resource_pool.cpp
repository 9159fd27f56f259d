/*
 * Words the checkout time-out error, with its duration written as decimal seconds.
 */
#include "server/base/core/resource_pool.hpp"

#include <charconv>

namespace Pavona::Core {

std::string format_seconds(Duration duration) {
  const double seconds = std::chrono::duration<double>(duration).count();
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  std::string text(buffer, end);
  // to_chars writes five seconds as "5", which becomes "5.0" here; "0.25" and "1e-05" stay as they
  // are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

CheckoutTimeout::CheckoutTimeout(Duration timeout)
    : TimeoutError("Could not check out a connection in " + format_seconds(timeout) + " seconds") {}

}  // namespace Pavona::Core
