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

// The position of the first character of `text` at or after `from` that needs escaping, or
// text.size().
std::size_t next_special(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  // Sixteen characters per step: pages are mostly text and addresses without special ones.
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), quot = _mm_set1_epi8('"'),
                apos = _mm_set1_epi8('\'');
  while (from + 16 <= text.size()) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, lt)),
                                      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, gt), _mm_cmpeq_epi8(block, quot)),
                                                   _mm_cmpeq_epi8(block, apos)));
    if (const int mask = _mm_movemask_epi8(hits)) return from + __builtin_ctz(mask);
    from += 16;
  }
#endif
  while (from < text.size() && !kNeedsEscape[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  // Pages are mostly text without special characters: copy the runs between them whole.
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = next_special(text, from);
    out.append(text.substr(from, at - from));
    if (at == text.size()) return;
    switch (text[at]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;";
    }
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
