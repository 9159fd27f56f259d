/*
 * Turns the text of an environment variable into a bounded number of seconds. The parser takes the
 * text as an argument, so it also works without the environment.
 */
#include "lib/test_settings/test_settings.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace TestSettings {

std::optional<std::chrono::seconds> seconds(std::string_view name, const char* text, int most) {
  if (!text || !*text) return std::nullopt;
  const std::string_view digits(text);
  int value = 0;
  for (const char c : digits) {
    // With most 60, "6100" gives 6, then 61, and stops at the next digit. The zero left behind
    // fails the range check below.
    if (c < '0' || c > '9' || value > most) {
      value = 0;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > most)
    throw std::invalid_argument(std::string(name) + " must be whole seconds from 1 to " + std::to_string(most) +
                                ", not \"" + std::string(digits) + "\"");
  return std::chrono::seconds(value);
}

std::optional<std::chrono::seconds> seconds_of(const char* name, int most) {
  return seconds(name, std::getenv(name), most);
}

}  // namespace TestSettings
