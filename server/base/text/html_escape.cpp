#include "server/base/text/html_escape.hpp"

#include <array>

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

// What each character that needs escaping becomes.
constexpr std::array<std::string_view, 256> kEscapes = [] {
  std::array<std::string_view, 256> table{};
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&quot;";
  table['\''] = "&#39;";
  return table;
}();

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
  // Pages are mostly text without special characters: copy the runs between them whole.
  std::size_t from = 0;
  for (std::size_t at = next_special(text, 0);; at = next_special(text, from)) {
    out.append(text.data() + from, at - from);
    if (at == text.size()) return;
    const std::string_view escape = kEscapes[static_cast<unsigned char>(text[at])];
    out.append(escape.data(), escape.size());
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
