/*
 * Walks the text one character at a time: the lead byte gives the length and the first bits, and
 * each following byte adds six more.
 */
#include "app/platform/utf8.hpp"

#include <cstddef>

namespace Nimbrel::Platform {

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // `minimum` is the smallest value that needs this length; C0 80 decodes to 0, below 0x80,
      // and is refused as over-long.
      length = 2, minimum = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    // Checked before the loop, which would otherwise read past the end of a truncated character.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace Nimbrel::Platform
