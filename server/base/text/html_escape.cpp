#include "server/base/text/html_escape.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pavona {

namespace {

constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("&<>\"'")) table[c] = true;
  return table;
}();

// What each character that needs escaping becomes, padded to eight bytes so that it is
// copied with one fixed-size move.
struct Escape {
  char bytes[8];
  std::size_t size;
};
constexpr std::array<Escape, 256> kEscapes = [] {
  std::array<Escape, 256> table{};
  const auto set = [&table](unsigned char c, std::string_view escape) {
    for (std::size_t i = 0; i < escape.size(); ++i) table[c].bytes[i] = escape[i];
    table[c].size = escape.size();
  };
  set('&', "&amp;");
  set('<', "&lt;");
  set('>', "&gt;");
  set('"', "&quot;");
  set('\'', "&#39;");
  return table;
}();
// What one escape's move writes, and the least room made at a time.
constexpr std::size_t kEscapeWrite = sizeof(Escape::bytes);
constexpr std::size_t kRoomStep = 256;

#if defined(__SSE2__)
// The bits of the sixteen characters at `at` that need escaping.
unsigned special_bits(const char* at) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')), _mm_cmpeq_epi8(block, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')), _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\''))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The characters of text[from, from + 16) that need escaping, as bits (the lowest for
// `from`); at the end of the text, of the fewer characters there are.
unsigned special_bits(std::string_view text, std::size_t from) {
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (from + 16 <= size) return special_bits(text.data() + from);
  // The end of the last sixteen characters, whose first ones were looked at.
  if (size >= 16) return special_bits(text.data() + size - 16) >> (from - (size - 16));
#endif
  unsigned bits = 0;
  for (std::size_t i = from; i < size && i < from + 16; ++i)
    bits |= static_cast<unsigned>(kNeedsEscape[static_cast<unsigned char>(text[i])]) << (i - from);
  return bits;
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  // Sixteen characters per step: pages are mostly text and addresses without special ones,
  // and a text without any is appended whole.
  const std::size_t size = text.size();
  std::size_t block = 0;
  unsigned bits = 0;
  while (block < size && !(bits = special_bits(text, block))) block += 16;
  if (block >= size) {
    out.append(text);
    return;
  }
  // Written in place, in room made a few hundred bytes at a time and cut to what was written
  // at the end: a text with special characters often has many (a JSON value in an attribute),
  // and appending each escape and each run on its own costs more than the text itself.
  std::size_t from = 0;  // the first character not written yet
  std::size_t written = out.size();
  while (true) {
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t at = block + static_cast<std::size_t>(__builtin_ctz(bits));
      const std::size_t run = at - from;
      const std::size_t need = std::max<std::size_t>(run, 16) + kEscapeWrite;
      if (out.size() < written + need) out.resize(written + std::max(need, kRoomStep));
      char* to = out.data() + written;
      // A short run is moved as sixteen bytes when the text has them.
      if (run <= 16 && from + 16 <= size)
        std::memcpy(to, text.data() + from, 16);
      else
        std::memcpy(to, text.data() + from, run);
      const Escape& escape = kEscapes[static_cast<unsigned char>(text[at])];
      std::memcpy(to + run, escape.bytes, kEscapeWrite);
      written += run + escape.size;
      from = at + 1;
    }
    do block += 16;
    while (block < size && !(bits = special_bits(text, block)));
    if (block >= size) break;
  }
  out.resize(written);
  out.append(text.data() + from, size - from);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

}  // namespace Pavona
