/*
 * Decodes and classifies code points by hand and leaves the counting of user-perceived characters
 * to ICU's break iterator. decodeUtf8 is the strict gate: it gives either the whole text or
 * nullopt, with no replacement characters.
 */
#include "bridge/protocol/unicode_text.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace Orvel::Bridge::UnicodeText {

std::optional<std::u32string> decodeUtf8(std::string_view utf8) {
  std::u32string out;
  // The byte count is an upper bound, since each code point takes at least one byte.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length;
    char32_t c;
    char32_t minimum;
    // C0 and C1 could only start overlong forms, and leads above F4 only values past U+10FFFF.
    // Thus E2 82 AC starts with 2, becomes 0x82, then 0x20AC, and passes its minimum of 0x800.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    // Comes before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past the view.
    if (utf8.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
    // below 0x800.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

bool isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || isLineBreak(c) || (c >= 0x09 && c <= 0x0D); }

std::size_t characterCount(std::string_view utf8, std::size_t limit) {
  // Opening a break iterator costs far more than moving one over a short title, and a
  // playlist carries thousands of titles: each thread keeps one.
  thread_local std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    return std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>(U_SUCCESS(status) ? iterator : nullptr, &ubrk_close);
  }();
  if (!breaks) throw std::runtime_error("no character break iterator");
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status), &utext_close);
  // The kept iterator gets its new text on every call before it is moved, so it does not walk the
  // previous caller's bytes. ICU calls do nothing once the status is a failure, so one check
  // covers both.
  ubrk_setUText(breaks.get(), text.get(), &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot segment a text");
  std::size_t count = 0;
  ubrk_first(breaks.get());
  while (ubrk_next(breaks.get()) != UBRK_DONE) {
    // With a limit of 3, a text of five letters stops at the fourth boundary and answers 4.
    if (++count > limit) break;
  }
  return count;
}

}  // namespace Orvel::Bridge::UnicodeText
