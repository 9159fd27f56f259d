#pragma once
// Counts as the platform writes them, abbreviated or not, in the languages it answers in:
// "1.2K subscribers", "3M views", "2.5 B", "3,4 Mio. Aufrufe", "12 k vues", "1,5 mil", "1.2万".
#include <cstdint>
#include <string_view>

namespace Pavona {

// The first number in the text with its magnitude, truncated toward zero. The number is
// digits with separators between groups: a "." or "," followed by other than three digits,
// or the last of differing separators, is the decimal mark ("1.2", "3,4", "1.234,5"); others
// separate thousands ("1,234", "1.234.567", "12 345" with U+00A0 or U+202F), unless a single
// one is followed by a magnitude ("1.234 Mio."). After at most one blank may follow a
// magnitude word: k, m, b, bn and thousand, million, billion in English; tsd, tausend, mio,
// millionen, mrd, milliarden in German; mil (a thousand), mi, mill, millón, millones, milhão,
// milhões, M in Spanish and Portuguese; md, mln, mld, mila, milioni, tys, тыс, млн, млрд;
// 万/萬 (ten thousand), 億/亿 (a hundred million), 천, 만, 억, and लाख, करोड़. Latin letters are
// compared without regard to case, and a word counts only whole ("5 months" is 5); a word in
// another script counts where the word starts with it ("1.2万回"). No number, or a value
// outside int64, gives 0; it never throws.
std::int64_t short_text_to_number(std::string_view text);

}  // namespace Pavona
