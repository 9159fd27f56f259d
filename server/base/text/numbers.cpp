#include "server/base/text/numbers.hpp"

#include <algorithm>
#include <cctype>

namespace Pavona {
namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Groups are counted from the right, so the digits are walked reversed: after every three
// digits that are followed by a further digit comes a separator.
std::string grouped(std::int64_t number, char separator) {
  std::string reversed = std::to_string(number);
  std::reverse(reversed.begin(), reversed.end());
  std::string out;
  out.reserve(reversed.size() + reversed.size() / 3);
  std::size_t i = 0;
  while (i < reversed.size()) {
    bool group = i + 3 < reversed.size() && is_digit(reversed[i]) && is_digit(reversed[i + 1]) &&
                 is_digit(reversed[i + 2]) && is_digit(reversed[i + 3]);
    if (group) {
      out.append(reversed, i, 3);
      out.push_back(separator);
      i += 3;
    } else {
      out.push_back(reversed[i]);
      ++i;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::string number_with_separator(std::int64_t number) { return grouped(number, ','); }

std::string number_to_short_text(std::int64_t number) {
  std::string full = grouped(number, '.');
  std::string text = full.substr(0, 2);
  if (full.size() > 2 && full[2] != '.') text.push_back(full[2]);
  if (text.ends_with(".0")) text.resize(text.size() - 2);

  if (number >= 1'000'000'000) {
    text.push_back('B');
  } else if (number >= 1'000'000) {
    text.push_back('M');
  } else if (number >= 1'000) {
    text.push_back('K');
  }
  return text;
}

}  // namespace Pavona
