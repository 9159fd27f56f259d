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

// The position of the first character of `text` at or after `from` that needs escaping, or
// text.size().
std::size_t next_special(std::string_view text, std::size_t from) {
  const std::size_t size = text.size();
#if defined(__SSE2__)
  // Sixteen characters per step: pages are mostly text and addresses without special ones.
  for (; from + 16 <= size; from += 16) {
    if (const unsigned bits = special_bits(text.data() + from))
      return from + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  if (from < size && size >= 16) {
    // The rest is the end of the last sixteen characters, whose first ones were looked at.
    const unsigned bits = special_bits(text.data() + size - 16) >> (from - (size - 16));
    return bits ? from + static_cast<std::size_t>(__builtin_ctz(bits)) : size;
  }
#endif
  while (from < size && !kNeedsEscape[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  const std::size_t size = text.size();
  std::size_t at = next_special(text, 0);
  out.append(text.data(), at);
  if (at == size) return;
  // Written in place, in room made a few hundred bytes at a time and cut to what was written
  // at the end: a text with special characters often has many (a JSON value in an attribute),
  // and appending each escape and each run on its own costs more than the text itself.
  std::size_t written = out.size();
  while (true) {
    const Escape& escape = kEscapes[static_cast<unsigned char>(text[at])];
    const std::size_t from = at + 1;
    at = next_special(text, from);
    const std::size_t run = at - from;
    const std::size_t need = kEscapeWrite + std::max<std::size_t>(run, 16);
    if (out.size() < written + need) out.resize(written + std::max<std::size_t>(need, kRoomStep));
    char* to = out.data() + written;
    std::memcpy(to, escape.bytes, kEscapeWrite);
    to += escape.size;
    // A short run is moved as sixteen bytes when the text has them.
    if (run <= 16 && from + 16 <= size)
      std::memcpy(to, text.data() + from, 16);
    else
      std::memcpy(to, text.data() + from, run);
    written += escape.size + run;
    if (at == size) break;
  }
  out.resize(written);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

}  // namespace Pavona
