#pragma once
// Text rules of the link router: white space as Unicode defines it, and user-perceived
// characters (grapheme clusters). Invalid UTF-8 counts byte by byte, as no white space.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::LinkText {

// `text` without white space and line breaks at both ends.
std::string_view trimmed(std::string_view text);

// Whether any character of `text` is white space or a line break.
bool containsWhitespace(std::string_view text);

// The user-perceived characters of `text`, in order.
std::vector<std::string> graphemes(std::string_view text);

}  // namespace Nimbrel::LinkText
