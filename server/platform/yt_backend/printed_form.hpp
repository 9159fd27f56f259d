#pragma once
// The printed forms that the platform client's log lines show: a text in double quotes with
// escapes, and maps as {"key" => value, ...}.
#include <string>
#include <string_view>

namespace Pavona::YtBackend {

// `text` in double quotes: '"', '\\' and "#{" escaped with a backslash, the usual short
// escapes (\n, \t, \r, \f, \v, \b, \a, \e) and \uXXXX for the other control characters.
std::string quoted_text(std::string_view text);
void append_quoted_text(std::string& out, std::string_view text);

// `members` (pairs of a text key and a value) as {"key" => value, ...}: each key quoted, each
// value appended by `append_value(out, value)`; {} when there are none.
template <class Members, class AppendValue>
void append_printed_map(std::string& out, const Members& members, AppendValue append_value) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out.append(", ");
    first = false;
    append_quoted_text(out, key);
    out.append(" => ");
    append_value(out, value);
  }
  out.push_back('}');
}

}  // namespace Pavona::YtBackend
