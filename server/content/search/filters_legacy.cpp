/*
 * Reads filters out of typed search text. The text is cut at blanks and each piece at colons, and
 * the part before the first colon decides: an unknown key leaves the whole piece in the query,
 * while a known key with exactly one value goes to apply_word(). Pieces are handled from left to
 * right, so later words act on what earlier ones set.
 */
#include "server/content/search/filters.hpp"

namespace Pavona::Search {

namespace {

// Every piece between separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // The rest after the last separator is a piece too, so the result is never empty: "" gives one
    // empty piece and "a," gives "a" and "".
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool is_known_key(std::string_view key) {
  for (std::string_view known : {"user", "channel", "type", "content_type", "date", "duration", "feature", "features",
                                 "sort", "subscriptions"}) {
    if (key == known) return true;
  }
  return false;
}

template <class Enum>
void apply(Enum& field, std::string_view text) {
  // After "sort:views", a word "sort:foo" changes nothing and Views stays.
  if (std::optional<Enum> member = Filters::parse<Enum>(text)) field = *member;
}

void apply_word(Filters::Legacy& out, std::string_view key, std::string_view value) {
  Filters& filters = out.filters;
  if (key == "user" || key == "channel") {
    out.channel = std::string(value);
  } else if (key == "type" || key == "content_type") {
    apply(filters.type, value);
  } else if (key == "date") {
    apply(filters.date, value);
  } else if (key == "duration") {
    apply(filters.duration, value);
  } else if (key == "feature" || key == "features") {
    std::vector<std::string> words;
    for (std::string_view word : split(value, ',')) words.emplace_back(word);
    // The set is replaced, not extended: "features:hd features:4k" ends with FourK alone, while
    // "features:hd,4k" sets both.
    filters.features = Filters::parse_features(words);
  } else if (key == "sort") {
    apply(filters.sort, value);
  } else if (key == "subscriptions") {
    // The comparison is exact, so "True" counts as false, and a later "subscriptions:no" switches
    // the flag off again.
    out.subscriptions = value == "true" || value == "on" || value == "yes" || value == "1";
  }
}

}  // namespace

Filters::Legacy Filters::from_legacy_filters(std::string_view text) {
  Legacy out;
  std::vector<std::string_view> kept;
  for (std::string_view piece : split(text, ' ')) {
    const std::vector<std::string_view> parts = split(piece, ':');
    // parts[0] exists even for an empty piece, because split() returns at least one element.
    if (!is_known_key(parts[0])) {
      kept.push_back(piece);
      continue;
    }
    if (parts.size() == 2) apply_word(out, parts[0], parts[1]);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Empty pieces were kept as well, so two blanks between two kept words come out as two blanks
    // again.
    if (i > 0) out.query += ' ';
    out.query += kept[i];
  }
  return out;
}

}  // namespace Pavona::Search
