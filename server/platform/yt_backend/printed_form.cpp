/*
 * Writes a text in double quotes for the log lines, escaping byte by byte. Characters with a short
 * escape are finished inside the switch, and the rest fall through to the test for control
 * characters.
 */
#include "server/platform/yt_backend/printed_form.hpp"

namespace Pavona::YtBackend {

void append_quoted_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\n': out.append("\\n"); continue;
      case '\t': out.append("\\t"); continue;
      case '\r': out.append("\\r"); continue;
      case '\f': out.append("\\f"); continue;
      case '\v': out.append("\\v"); continue;
      case '\b': out.append("\\b"); continue;
      case '\a': out.append("\\a"); continue;
      case '\x1b': out.append("\\e"); continue;
      // The "#" is escaped only before "{": "#{a" becomes "\#{a", while "a#b" stays as it is.
      case '#': out.append(i + 1 < text.size() && text[i + 1] == '{' ? "\\#" : "#"); continue;
      default: break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out.append("\\u00");
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xf]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

std::string quoted_text(std::string_view text) {
  std::string out;
  append_quoted_text(out, text);
  return out;
}

}  // namespace Pavona::YtBackend
