/*
 * Decodes UTF-8 one code point at a time and measures it in UTF-16 units. Counting and copying
 * both go through CharCursor::next, so a malformed byte counts as one unit in either. The cursor
 * keeps its place between calls, which lets successive copy_string calls take consecutive pieces
 * of one text.
 */
#include "server/content/videos/description.hpp"

#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/text/utf8.hpp"

namespace Pavona::Videos {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
char32_t CharCursor::next() {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
  const std::size_t left = text_.size() - at_;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    ++at_;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  // The second byte's range depends on the lead: it excludes overlong forms, surrogates and
  // code points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // The length is tested before the second byte is read, which keeps the read inside the text. A
  // failure skips one byte only, so a text ending in E2 82 yields U+FFFD twice.
  if (length == 0 || left < length || byte(1) < low || byte(1) > high) {
    ++at_;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(byte(i))) {
      ++at_;
      return kReplacement;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  at_ += length;
  return code;
}

std::int32_t utf16_length(std::string_view text) {
  bool ascii = true;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // In pure ASCII each byte is one unit, so the size is the answer and no decoding is needed.
  if (ascii) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw ArithmeticOverflow();
    return static_cast<std::int32_t>(text.size());
  }
  std::int32_t units = 0;
  CharCursor cursor(text);
  while (!cursor.done()) units = checked_add(units, cursor.next() >= 0x10000 ? 2 : 1);
  return units;
}

std::int32_t copy_string(std::string& out, CharCursor& cursor, std::int32_t units) {
  if (units < 1) return 0;
  std::int32_t copied = 0;
  while (copied < units && !cursor.done()) {
    const char32_t c = cursor.next();
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: append_utf8(out, c);
    }
    // Counts the source character, not what was written: '&' adds five bytes but one unit. With
    // `units` 1, a character above U+FFFF is still copied whole and 2 is returned.
    copied = checked_add(copied, c >= 0x10000 ? 2 : 1);
  }
  return copied;
}

}  // namespace Pavona::Videos
