/*
 * Escapes bytes for URLs and form text, turns the escapes back into bytes, and resolves dot
 * segments in paths. append_encoded does the work for encode and for form encoding, which differ
 * in the kept set and in how a blank is written; decode likewise serves form_decode. Malformed
 * escapes pass through as plain bytes instead of failing.
 */
#include "lib/percent/percent.hpp"

namespace Percent {

namespace {

// Gives -1 for a character that is no hexadecimal digit, so decode can test both digits before it
// combines them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void append_encoded(std::string& out, std::string_view text, const ByteSet& keep, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Runs of kept bytes go in whole: ids and most texts are one run, and a byte at a time cost
  // several times more.
  std::size_t kept_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (keep.contains(c)) continue;
    out.append(text.data() + kept_from, i - kept_from);
    // The next run starts after the escaped byte. Two escaped bytes in a row give an empty run
    // between them, which appends nothing.
    kept_from = i + 1;
    if (blank_as_plus && c == ' ') {
      out.push_back('+');
    } else {
      const auto byte = static_cast<unsigned char>(c);
      const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escaped, 3);
    }
  }
  out.append(text.data() + kept_from, text.size() - kept_from);
}

std::string encode(std::string_view text, const ByteSet& keep) {
  std::string out;
  out.reserve(text.size());
  append_encoded(out, text, keep);
  return out;
}

std::string decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: "%41" has size 3, and 0 + 2 < 3 lets it through, while
    // "%4" is copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the digits, so decoded output is not read again: "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_blank && c == '+' ? ' ' : c);
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_encoded(out, text);
  return out;
}

void append_form_encoded(std::string& out, std::string_view text) { append_encoded(out, text, kUnreserved, true); }

std::string form_decode(std::string_view text) { return decode(text, true); }

std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      // For "/./b" this leaves "/b", keeping the slash that starts the next segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // With "/a/b" already written and "/../c" left, the input becomes "/c" and the output is cut
      // at its last slash to "/a". An output without a slash is emptied.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // A leading slash belongs to the segment it opens, so the search starts after it: "/b/c"
      // moves "/b" and leaves "/c".
      const std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      const std::size_t n = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, n));
      input.remove_prefix(n);
    }
  }
  return output;
}

}  // namespace Percent
