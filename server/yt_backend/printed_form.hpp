#pragma once
// The printed forms that the platform client's log lines show: a text in double quotes with
// escapes, and maps as {"key" => value, ...}.
#include <string>
#include <string_view>

namespace Pavona {

// `text` in double quotes: '"', '\\' and "#{" escaped with a backslash, the usual short
// escapes (\n, \t, \r, \f, \v, \b, \a, \e) and \uXXXX for the other control characters.
std::string quoted_text(std::string_view text);
void append_quoted_text(std::string& out, std::string_view text);

}  // namespace Pavona
