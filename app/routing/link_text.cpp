/*
 * Walks UTF-8 text code point by code point to trim or detect white space, and splits it into
 * grapheme clusters with ICU. The white-space functions share one decoding step that returns the
 * index to continue from.
 */
#include "app/routing/link_text.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace Nimbrel::LinkText {

namespace {

// The code point at `at` and the index after it; an invalid sequence is one byte that is no
// white space.
std::pair<UChar32, std::size_t> next(std::string_view text, std::size_t at) {
  std::int32_t i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  return {c, static_cast<std::size_t>(i)};
}

// U8_NEXT reports an ill-formed sequence as a negative value, which must not reach the property
// lookup.
bool isWhitespace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trimmed(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto [c, after] = next(text, start);
    if (!isWhitespace(c)) break;
    start = after;
  }
  // `end` follows the last character that is not white space, so inner gaps stay: " a b " gives
  // start 1 and end 4, hence "a b". Text of white space alone leaves both at its size, an empty
  // view.
  std::size_t end = start;
  for (std::size_t at = start; at < text.size();) {
    const auto [c, after] = next(text, at);
    if (!isWhitespace(c)) end = after;
    at = after;
  }
  return text.substr(start, end - start);
}

bool containsWhitespace(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, after] = next(text, at);
    if (isWhitespace(c)) return true;
    at = after;
  }
  return false;
}

std::vector<std::string> graphemes(std::string_view text) {
  std::vector<std::string> clusters;
  if (text.empty()) return clusters;
  // Break positions of ICU's UTF-16 text mapped back to byte offsets of `text`.
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    // Without a break iterator each byte counts as a character, so a two-byte letter counts twice.
    for (const char c : text) clusters.emplace_back(1, c);
    return clusters;
  }
  breaks->setText(unicode);
  std::int32_t from = breaks->first();
  for (std::int32_t to = breaks->next(); to != icu::BreakIterator::DONE; from = to, to = breaks->next()) {
    std::string cluster;
    // The boundaries are UTF-16 offsets, so the piece is cut from `unicode` and converted back,
    // not cut from `text`.
    unicode.tempSubStringBetween(from, to).toUTF8String(cluster);
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

}  // namespace Nimbrel::LinkText
