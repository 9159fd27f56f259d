#pragma once
// Regular-expression search for the pattern form of translations (internal to the module).
#include <cstddef>
#include <optional>
#include <string_view>

namespace I18n {

// The length in characters of the first match of `pattern` in `subject`, or nothing when
// there is none. Each pattern is compiled once per process. Throws Error when the pattern
// does not compile.
std::optional<std::size_t> first_match_length(std::string_view pattern, std::string_view subject);

}  // namespace I18n
