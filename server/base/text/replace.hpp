#pragma once
// Plain substring replacement, for texts where a pattern would only get in the way.
#include <string>
#include <string_view>

namespace Pavona {

// `text` with every occurrence of `from` replaced by `to`, left to right, without looking at
// the replacement again; an empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace Pavona
