/*
 * Replaces substrings in one pass, copying the stretches between matches into a new string.
 */
#include "server/base/text/replace.hpp"

namespace Pavona {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position without advancing start, so the loop below would
  // not end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    // Continues behind the match in the source, so matches do not overlap: "aaa" with "aa" to "b"
    // gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace Pavona
