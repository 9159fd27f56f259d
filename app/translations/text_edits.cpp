/*
 * Builds each edited text as a new string and leaves the input alone.
 */
#include "app/translations/text_edits.hpp"

namespace Nimbrel::Text {

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty `from` would match at the same place forever.
  if (from.empty()) return std::string(text);
  std::size_t start = 0;
  // The search resumes after the match, never inside inserted text: replacing "aa" by "a" turns
  // "aaa" into "aa".
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::optional<std::string> replaceFirstPrefix(std::string_view text, std::string_view prefix,
                                              std::string_view replacement) {
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string out(replacement);
  out.append(text.substr(prefix.size()));
  return out;
}

}  // namespace Nimbrel::Text
