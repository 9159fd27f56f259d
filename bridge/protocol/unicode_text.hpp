#pragma once
// Small Unicode helpers for the texts the bridge reads: strict UTF-8 decoding, the classes
// of white space and line breaks its rules trim and split at, and character counts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Orvel::Bridge::UnicodeText {

// The code points of `utf8`; nullopt for bytes that are not UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u32string> decodeUtf8(std::string_view utf8);

// Line feed, vertical tab, form feed, carriage return, next line (U+0085), line separator
// (U+2028) and paragraph separator (U+2029).
bool isLineBreak(char32_t c);
// Space separators (general category Zs) and the tab.
bool isWhitespace(char32_t c);
// isWhitespace, isLineBreak, or one of U+0009 to U+000D.
bool isWhitespaceOrNewline(char32_t c);

// The number of user-perceived characters (extended grapheme clusters) in `utf8`, counted
// up to `limit + 1`: a text longer than `limit` answers `limit + 1`, so the work stays
// bounded by the limit. `utf8` must be valid UTF-8.
std::size_t characterCount(std::string_view utf8, std::size_t limit);

}  // namespace Orvel::Bridge::UnicodeText
