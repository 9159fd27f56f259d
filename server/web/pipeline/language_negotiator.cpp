/*
 * Turns an Accept-Language header into one of the locale codes the negotiator was built with. The
 * constructor derives one lookup key per code, so keys_ and codes_ run index for index. best() has
 * ranges_of() parse, filter and sort the header, then asks match() about each range until one
 * yields an index, and hands back the code in its original spelling.
 */
#include "server/web/pipeline/language_negotiator.hpp"

#include <algorithm>

namespace Pavona::Pipeline {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Lowers ASCII letters only and leaves other bytes as they are, so "zh_Hant" becomes "zh-hant".
std::string normal_tag(std::string_view tag) {
  std::string out;
  out.reserve(tag.size());
  for (char c : tag) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  return out;
}

// Without a "-", find() gives npos and substr() returns the whole tag. The result is a view into
// the argument, which must outlive it.
std::string_view primary_of(std::string_view tag) { return tag.substr(0, tag.find('-')); }

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// RFC 4647 language range: 1*8ALPHA *("-" 1*8alphanum).
bool is_language_range(std::string_view range) {
  // Counts the characters of the current subtag. A zero count at a "-" refuses "-en" and "en--us";
  // the final check refuses "en-" and an empty range.
  std::size_t run = 0;
  bool first_subtag = true;
  for (char c : range) {
    if (c == '-') {
      if (run == 0) return false;
      run = 0;
      first_subtag = false;
      continue;
    }
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(first_subtag ? alpha : is_alnum(c)) || ++run > 8) return false;
  }
  return run > 0;
}

// A quality value "0", "0.5", "1.000": thousandths, or nothing when malformed.
std::optional<int> quality(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int whole = text[0] - '0';
  text.remove_prefix(1);
  if (text.empty()) return whole * 1000;
  // What follows the first digit is at most a dot and three digits.
  if (text[0] != '.' || text.size() > 4) return std::nullopt;
  text.remove_prefix(1);
  int fraction = 0;
  int scale = 100;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "0.85" adds 8 * 100 and 5 * 10 to reach 850.
    fraction += (c - '0') * scale;
    scale /= 10;
  }
  // Nothing above 1 is a quality: "1.000" passes, "1.001" does not.
  if (whole == 1 && fraction != 0) return std::nullopt;
  return whole * 1000 + fraction;
}

struct Range {
  // A view into the header text, so a Range must not outlive it.
  std::string_view tag;
  int quality;
};

std::vector<Range> ranges_of(std::string_view header) {
  if (header.size() > LanguageNegotiator::kMaxHeaderSize) {
    header = header.substr(0, LanguageNegotiator::kMaxHeaderSize);
    // The size cut may fall inside a range, and half of "en-US" could read as another valid tag,
    // so the last piece is dropped; without a comma nothing is left.
    const std::size_t comma = header.rfind(',');
    header = header.substr(0, comma == std::string_view::npos ? 0 : comma);
  }
  std::vector<Range> ranges;
  std::size_t read = 0;
  while (!header.empty() && read < LanguageNegotiator::kMaxRanges) {
    const std::size_t comma = header.find(',');
    std::string_view piece = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    piece = trim(piece);
    if (piece.empty()) continue;
    // Counted before the checks below: malformed and q=0 ranges use up the limit, blank pieces do
    // not.
    ++read;
    const std::size_t semicolon = piece.find(';');
    const std::string_view tag = trim(piece.substr(0, semicolon));
    std::optional<int> q = 1000;
    if (semicolon != std::string_view::npos) {
      std::string_view params = piece.substr(semicolon + 1);
      while (!params.empty()) {
        const std::size_t next = params.find(';');
        const std::string_view param = trim(params.substr(0, next));
        params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
        // Other parameters are passed over. With several q parameters the last one decides, even
        // when an earlier one was malformed.
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
          q = quality(trim(param.substr(2)));
      }
    }
    if (!q || *q == 0 || tag == "*" || !is_language_range(tag)) continue;
    ranges.push_back({tag, *q});
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.quality > b.quality; });
  return ranges;
}

}  // namespace

LanguageNegotiator::LanguageNegotiator(std::vector<std::string> codes) : codes_(std::move(codes)) {
  keys_.reserve(codes_.size());
  for (const std::string& code : codes_) {
    std::string tag = normal_tag(code);
    // Copied into its own string before tag is moved away, since primary_of() returns a view into
    // tag.
    std::string primary(primary_of(tag));
    keys_.push_back({std::move(tag), std::move(primary)});
  }
}

std::optional<std::size_t> LanguageNegotiator::match(std::string_view range) const {
  const std::string tag = normal_tag(range);
  const std::string_view primary = primary_of(tag);
  // Each pass covers all the codes before the next, looser one starts, so an exact match late in
  // the list beats a primary match early in it. Subtags are not dropped one by one: with the codes
  // "zh-CN" and "zh-TW", the range "zh-Hant-TW" has no exact match and no plain "zh", so the third
  // pass takes "zh-CN", the first of that primary.
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i].tag == tag) return i;
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i].tag == primary) return i;
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i].primary == primary) return i;
  return std::nullopt;
}

std::optional<std::string> LanguageNegotiator::best(std::string_view accept_language) const {
  for (const Range& range : ranges_of(accept_language)) {
    if (std::optional<std::size_t> index = match(range.tag)) return codes_[*index];
  }
  return std::nullopt;
}

}  // namespace Pavona::Pipeline
