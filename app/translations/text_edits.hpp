#pragma once
// Literal text edits shared by the translation rules.
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Text {

// Every occurrence of `from` (not empty) in `text` replaced by `to`, left to right.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// `text` with its leading `prefix` replaced by `replacement`; nothing when it does not start
// with `prefix`.
std::optional<std::string> replaceFirstPrefix(std::string_view text, std::string_view prefix,
                                              std::string_view replacement);

}  // namespace Nimbrel::Text
