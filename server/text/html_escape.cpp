/*
 * Appends text to a buffer with five special characters replaced by HTML entities, using a lookup
 * table to find the stretches that need no change.
 */
#include "server/text/html_escape.hpp"

#include <array>

namespace Pavona {

namespace {

// Indexed by byte value, so the bytes of multi-byte UTF-8 characters stay false and pass through
// unchanged.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("&<>\"'")) table[c] = true;
  return table;
}();

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  // Pages are mostly text without special characters: copy the runs between them whole.
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = from;
    while (at < text.size() && !kNeedsEscape[static_cast<unsigned char>(text[at])]) ++at;
    out.append(text.substr(from, at - from));
    if (at == text.size()) return;
    switch (text[at]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Only the apostrophe gets here; a character added to the table needs its own case above.
        out += "&#39;";
    }
    from = at + 1;
  }
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

}  // namespace Pavona
