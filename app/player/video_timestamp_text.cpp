/*
 * Finds written times in a text and turns them into seek links, and reads such links back into
 * seconds. markup walks the results of matches, escaping the text between and inside them, and
 * seekSeconds takes apart what seekLink builds. The only shared state is the pattern, compiled at
 * its first use, and a flag that records this.
 */
#include "app/player/video_timestamp_text.hpp"

#include "app/platform/query_items.hpp"
#include "lib/regex/pattern.hpp"

#include <atomic>
#include <charconv>
#include <limits>

namespace Nimbrel::VideoTimestampText {

namespace {

std::atomic<bool> compiled{false};

// The static local is initialized once, even when several threads call at the same time, and later
// calls reuse it.
const Regex::Pattern& pattern() {
  // Not after an ASCII letter or digit, ':', '/', '.', '@' or '_'; hours:minutes:seconds before
  // minutes:seconds; not before an ASCII letter or digit, ':', '_' or a point and a digit.
  static const Regex::Pattern shared = [] {
    Regex::Options options;
    options.unicode_classes = true;
    Regex::Pattern p(
        R"((?<![0-9A-Za-z:/.@_])(?:(\d{1,2}):([0-5]\d):([0-5]\d)|([0-5]?\d):([0-5]\d))(?![0-9A-Za-z:_]|\.[0-9]))",
        options);
    compiled = true;
    return p;
  }();
  return shared;
}

// A run of ASCII digits as a number; nothing for anything else.
std::optional<std::int64_t> asciiNumber(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::vector<Match> matches(std::string_view text, std::optional<std::int64_t> maxDurationSeconds) {
  std::vector<Match> result;
  // Leaves early so that a text without a colon does not cause the pattern to be compiled.
  if (text.find(':') == std::string_view::npos) return result;
  // 0 stands for no bound.
  const std::int64_t bound = maxDurationSeconds && *maxDurationSeconds > 0 ? *maxDurationSeconds : 0;
  for (const Regex::Match& m : pattern().find_all(text)) {
    std::optional<std::int64_t> seconds;
    // Groups 1 to 3 are set for hours, minutes and seconds, groups 4 and 5 for minutes and
    // seconds: "1:02:03" gives 3723, "4:05" gives 245.
    const auto h = asciiNumber(m.group(1)), mi = asciiNumber(m.group(2)), s = asciiNumber(m.group(3));
    if (h && mi && s) {
      seconds = *h * 3600 + *mi * 60 + *s;
    } else {
      const auto m4 = asciiNumber(m.group(4)), s5 = asciiNumber(m.group(5));
      if (m4 && s5) seconds = *m4 * 60 + *s5;
    }
    // A time equal to the bound is kept; only later ones are dropped.
    if (!seconds || (bound > 0 && *seconds > bound)) continue;
    result.push_back({m.begin(), m.end(), *seconds});
  }
  return result;
}

std::string seekLink(std::int64_t seconds) { return std::string(kScheme) + "://seek?t=" + std::to_string(seconds); }

std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      // A line break written "\r\n" or "\r" (descriptions typed on Windows) is one "\n".
      case '\r':
        // Before "\n" the "\r" is simply dropped, as the "\n" is copied in the next round.
        if (i + 1 == text.size() || text[i + 1] != '\n') out += '\n';
        break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters would be
        // negative and be taken for control characters.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string markup(std::string_view text, std::optional<std::int64_t> maxDurationSeconds) {
  std::string out;
  std::size_t at = 0;
  // Relies on matches being in text order without overlap, so that `at` only moves forward and no
  // text is lost or repeated.
  for (const Match& m : matches(text, maxDurationSeconds)) {
    out += escapeMarkup(text.substr(at, m.begin - at));
    out += "<a href=\"" + seekLink(m.seconds) + "\">";
    out += escapeMarkup(text.substr(m.begin, m.end - m.begin));
    out += "</a>";
    at = m.end;
  }
  out += escapeMarkup(text.substr(at));
  return out;
}

std::optional<std::int64_t> seekSeconds(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(0, colon) != kScheme) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // The fragment is cut off first, so that a "?" inside it is not taken for the start of the
  // query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const auto items = Platform::parseQueryItems(rest.substr(question + 1));
  for (const auto& item : items) {
    if (item.name != "t") continue;
    // The first "t" decides: if it is empty or invalid the link is rejected, and a later "t" is
    // not tried.
    if (!item.value || item.value->empty()) return std::nullopt;
    std::string_view value = *item.value;
    bool negative = false;
    if (value.front() == '+' || value.front() == '-') {
      negative = value.front() == '-';
      value.remove_prefix(1);
    }
    if (value.empty()) return std::nullopt;
    std::int64_t seconds = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      // Checked before multiplying, so the sum cannot overflow: 9223372036854775807 is still
      // accepted, while a last digit of 8 is refused.
      if (seconds > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
      seconds = seconds * 10 + (c - '0');
    }
    // "-0" is accepted as 0, "-5" is refused.
    if (negative && seconds != 0) return std::nullopt;
    return seconds;
  }
  return std::nullopt;
}

// Reads the flag without calling pattern(), so asking does not itself compile it.
bool patternCompiled() { return compiled; }

}  // namespace Nimbrel::VideoTimestampText
