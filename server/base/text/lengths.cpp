/*
 * Converts between clock-style length texts and seconds. Reading filters the characters, splits at
 * colons, right-aligns the parts into three slots and sums them with checked arithmetic. Writing
 * goes from the highest unit down and then trims the padding.
 */
#include "server/base/text/lengths.hpp"

#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"

#include <array>
#include <charconv>
#include <vector>

namespace Pavona {
namespace {

// A part of digits only; empty or too large counts as 0.
std::int32_t part_value(std::string_view digits) {
  std::int32_t value = 0;
  // On overflow from_chars reports an error in ec, which the next line turns into 0.
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || result.ec != std::errc()) return 0;
  return value;
}

// Expects a value of zero or more; recode_length_seconds ensures that by returning early.
void append_two_digits(std::string& out, std::int64_t value) {
  if (value < 10) out.push_back('0');
  out += std::to_string(value);
}

}  // namespace

std::int32_t decode_length_seconds(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == ':') kept.push_back(c);
  }
  if (kept.empty()) return 0;

  std::vector<std::int32_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = kept.find(':', start);
    // Without a further colon the count is huge and substr clamps it to the end. A trailing colon
    // yields an empty last part, so "5:" reads as 5 minutes, 300 seconds.
    parts.push_back(part_value(std::string_view(kept).substr(start, colon - start)));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Must come before the offset below, which would wrap around for more than three parts.
  if (parts.size() > 3) throw TextError("Length text has more than three parts: " + kept);

  std::array<std::int32_t, 3> hms{0, 0, 0};
  // Right-aligns the parts: "1:02" has offset 1 and fills {0, 1, 2}, giving 62.
  std::size_t offset = 3 - parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) hms[offset + i] = parts[i];
  std::int32_t total = checked_mul(hms[0], 3600);
  total = checked_add(total, checked_mul(hms[1], 60));
  return checked_add(total, hms[2]);
}

std::string recode_length_seconds(std::int32_t seconds) {
  if (seconds <= 0) return {};
  std::string text;
  auto hours = static_cast<std::int64_t>(static_cast<double>(seconds) / 60 / 60);
  if (hours >= 1) {
    append_two_digits(text, hours);
    text.push_back(':');
  }
  append_two_digits(text, (seconds % 3600) / 60);
  text.push_back(':');
  append_two_digits(text, seconds % 60);
  // Drops one padding zero only: "00:05" becomes "0:05", while "10:00" stays.
  if (text.front() == '0') text.erase(0, 1);
  return text;
}

}  // namespace Pavona
