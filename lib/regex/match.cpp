#include "lib/regex/match.hpp"

#include <stdexcept>

namespace Regex {

// Match::group(name) lives in pattern.cpp, beside the compiled pattern's name table.

std::optional<std::string_view> Match::group(std::size_t i) const {
  const auto& [b, e] = spans_.at(i);
  if (b == std::string_view::npos) return std::nullopt;
  return subject_.substr(b, e - b);
}

}  // namespace Regex
