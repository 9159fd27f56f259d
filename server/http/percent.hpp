#pragma once
// Percent-encoding of URL parts.
#include <string>
#include <string_view>

namespace Pavona::Http {

// Decodes "%XX" escapes; with `plus_is_space`, "+" becomes a blank (form encoding). A "%" that
// is not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

// Form encoding of one key or value: letters, digits and "-._~" stay, a blank becomes "+",
// every other byte "%XX".
std::string form_encode(std::string_view text);

}  // namespace Pavona::Http
