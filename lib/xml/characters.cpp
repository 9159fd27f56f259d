/*
 * Repairs the encoding first and then replaces what XML forbids, so the byte tests below run on
 * well-formed UTF-8.
 */
#include "lib/xml/characters.hpp"

#include "lib/json/utf8.hpp"

namespace Xml {

std::string valid_characters(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::string valid = Json::valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(valid[at]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += kReplacement;
    } else if (c == 0xEF && valid.compare(at + 1, 1, "\xBF") == 0 && at + 2 < valid.size() &&
               (valid[at + 2] == '\xBE' || valid[at + 2] == '\xBF')) {
      out += kReplacement;
      // U+FFFE is EF BF BE and U+FFFF is EF BF BF. This skips the two trailing bytes, and the
      // loop's own step passes the lead byte.
      at += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace Xml
