#pragma once
// The platform marks links inside descriptions and comments with ranges counted in UTF-16
// code units; the server holds UTF-8. These helpers walk a text by characters and count
// what they pass in UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::Videos {

// The characters of a UTF-8 text as code points, in order. A byte that does not begin a
// valid sequence (overlong forms and surrogates included) reads as U+FFFD, and reading
// resumes at the next byte; so every code point it yields is a valid character.
class CharCursor {
 public:
  explicit CharCursor(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  // The next code point; only when !done().
  char32_t next();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// UTF-16 code units of the text: one per character below U+10000, two above.
// Throws ArithmeticOverflow past the 32-bit range.
std::int32_t utf16_length(std::string_view text);

// Copies characters from `cursor` to `out` until `units` UTF-16 units are reached or passed
// (a character above U+FFFF counts two, so the count may be passed by one) or the cursor is
// exhausted, writing '"', '&', '\'', '<' and '>' as "&quot;", "&amp;", "&#39;", "&lt;" and
// "&gt;". Returns the units copied; a count below 1 copies nothing and returns 0.
std::int32_t copy_string(std::string& out, CharCursor& cursor, std::int32_t units);

}  // namespace Pavona::Videos
