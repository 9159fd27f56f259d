/*
 * Reads dates, kind, length, description, likes and comment state out of the platform's answers,
 * where the same fact may sit in several places or be missing. The rules ask those places in a
 * fixed order and take the first that answers, often with a fallback value at the end. Written
 * dates go through published_from_text, which picks a date out of the text with a pattern and
 * gives it to utc_date; numbers inside sentences go through digits_of. The functions share no
 * state but the compiled patterns.
 */
#include "lib/json/error.hpp"
#include "lib/regex/pattern.hpp"
#include "server/core/log.hpp"
#include "server/text/clock.hpp"
#include "server/text/dates.hpp"
#include "server/text/integers.hpp"
#include "server/text/json_reads.hpp"
#include "server/text/platform_text.hpp"
#include "server/text/text_errors.hpp"
#include "server/videos/rfc3339.hpp"
#include "server/videos/watch_rules.hpp"

#include <boost/json/value.hpp>

#include <array>
#include <chrono>
#include <limits>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;
using namespace std::chrono;

// Finds the date inside a longer sentence: "Premiered Mar 3, 2021" gives "Mar 3, 2021" as group 1.
const Regex::Pattern& month_first_date() {
  static const Regex::Pattern pattern(R"(\b([A-Z][a-z]{2}\s+\d{1,2},\s+\d{4})\b)");
  return pattern;
}

// Answers in a day-first locale write "28 Jan 2015" and "Started streaming on 4 Jun 2026".
const Regex::Pattern& day_first_date() {
  static const Regex::Pattern pattern(R"(\b(\d{1,2}\s+[A-Z][a-z]{2}\s+\d{4})\b)");
  return pattern;
}

const Regex::Pattern& date_parts() {
  static const Regex::Pattern pattern(R"(\d+|[A-Za-z]+)");
  return pattern;
}

// Exact match including case; a word such as "Foo" fits the patterns but has no number, and
// utc_date then refuses the date.
std::optional<unsigned> month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == name) return i + 1;
  return std::nullopt;
}

// Midnight UTC of a date written with a three-letter month, a day and a four-digit year in
// either order ("Mar 3, 2021", "3 Mar 2021").
Time utc_date(std::string_view text) {
  std::optional<unsigned> month;
  std::optional<int> day_number;
  std::optional<int> year_number;
  for (const Regex::Match& part : date_parts().find_all(text)) {
    const std::string_view word = part.str();
    // date_parts yields runs of digits or of letters, and every ASCII digit sorts below 'A', so
    // the first character tells them apart.
    if (word[0] >= 'A') {
      month = month_number(word);
    } else if (word.size() == 4) {
      // Four digits make the year, fewer the day, so the order does not matter: "3 Mar 2021" and
      // "Mar 3, 2021" both give day 3, month 3, year 2021.
      year_number = static_cast<int>(to_int32(word));
    } else {
      day_number = static_cast<int>(to_int32(word));
    }
  }
  if (!month || !day_number || !year_number) throw UnparsableDate(text);
  if (*year_number < kFirstTimeYear || *year_number > kLastTimeYear) throw UnparsableDate(text);
  const year_month_day date{year(*year_number), std::chrono::month(*month),
                            day(static_cast<unsigned>(*day_number))};
  // The patterns admit any one or two digits, so a date such as "Feb 31, 2021" is caught here.
  if (!date.ok()) throw UnparsableDate(text);
  return time_point_cast<Time::duration>(sys_days(date));
}

Time published_from_text(std::string_view text) {
  // A text that matches a pattern but holds an impossible date throws UnparsableDate here and does
  // not go on to decode_date.
  if (const auto found = month_first_date().match(text)) return utc_date((*found)[1]);
  if (const auto found = day_first_date().match(text)) return utc_date((*found)[1]);
  return decode_date(text);
}

std::optional<Time> premiere_of(const json::object& merged, const json::value& micro) {
  if (const auto start = Reads::opt_text(micro, {"liveBroadcastDetails", "startTimestamp"}))
    return parse_rfc3339(*start);
  const auto scheduled = Reads::opt_text(
      merged, {"playabilityStatus", "liveStreamability", "liveStreamabilityRenderer", "offlineSlate",
               "liveStreamOfflineSlateRenderer", "scheduledStartTime"});
  // The scheduled start is text holding Unix seconds, unlike the RFC 3339 start above.
  if (scheduled) return from_unix_seconds(to_int64(*scheduled));
  return std::nullopt;
}

bool is_true(const json::value* flag) { return flag && Reads::boolean(*flag); }

// Tries three layouts of the button row in turn: nested view models in the first button, a
// separate toggle button known by its LIKE icon, and a segmented like and dislike button. Null
// when none is found.
const json::value* like_button(const json::array& buttons) {
  if (!buttons.empty()) {
    const json::value* view_model =
        Reads::opt(buttons.front(), {"segmentedLikeDislikeButtonViewModel", "likeButtonViewModel",
                                     "likeButtonViewModel", "toggleButtonViewModel", "toggleButtonViewModel",
                                     "defaultButtonViewModel", "buttonViewModel"});
    if (view_model) return view_model;
  }
  for (const json::value& button : buttons) {
    const auto icon = Reads::opt_text(button, {"toggleButtonRenderer", "defaultIcon", "iconType"});
    if (icon == "LIKE") return Reads::opt(button, {"toggleButtonRenderer"});
  }
  for (const json::value& button : buttons) {
    if (Reads::opt(button, {"segmentedLikeDislikeButtonRenderer"}))
      return Reads::opt(button, {"segmentedLikeDislikeButtonRenderer", "likeButton", "toggleButtonRenderer"});
  }
  return nullptr;
}

std::optional<std::string_view> like_text(const json::value& button) {
  if (const auto text = Reads::opt_text(button, {"accessibilityText"})) return text;
  const char* source = Reads::opt(button, {"defaultText"}) ? "defaultText" : "toggledText";
  return Reads::opt_text(button, {source, "accessibility", "accessibilityData", "label"});
}

}  // namespace

std::optional<std::int64_t> digits_of(std::string_view text) {
  std::int64_t value = 0;
  bool any = false;
  // Everything but digits is dropped, so "1,234 likes" gives 1234; a shortened "1.2K" would give
  // 12, so callers have to pass full counts.
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    // Tested before multiplying, as signed overflow is undefined. With the value at
    // 922337203685477580 a 7 still fits and gives the maximum; an 8 lowers the bound to
    // 922337203685477579 and stops.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (!any) return std::nullopt;
  return value;
}

DatesAndKind dates_and_kind(const json::object& merged, const json::value& micro, const json::value& details,
                            const json::value* primary) {
  DatesAndKind out;
  if (const auto publish_date = Reads::opt_text(micro, {"publishDate"})) {
    out.published = parse_utc_date(*publish_date);
  } else {
    std::optional<std::string> candidate;
    if (primary) {
      for (const char* key : {"dateText", "relativeDateText"}) {
        std::optional<std::string> text = extract_text(Reads::opt(*primary, {key}));
        if (text && !text->empty()) {
          candidate = std::move(text);
          break;
        }
      }
    }
    out.published = candidate ? published_from_text(*candidate) : current_time();
  }

  const std::optional<Time> premiere = premiere_of(merged, micro);
  const bool live_now = is_true(Reads::opt(micro, {"liveBroadcastDetails", "isLiveNow"})) ||
                        is_true(Reads::opt(details, {"isLive"}));
  // Live wins over a start time, so a running stream keeps the date found above. Otherwise a start
  // time, past or future, makes the video scheduled and replaces its publication date.
  if (live_now) {
    out.type = VideoType::Livestream;
  } else if (premiere) {
    out.type = VideoType::Scheduled;
    out.published = *premiere;
  }
  return out;
}

json::array texts_or_empty(const json::value& from, std::string_view key) {
  json::array out;
  if (const json::array* list = Reads::opt_list(from, {key})) {
    for (const json::value& element : *list) out.emplace_back(Reads::text(element));
  }
  return out;
}

std::int64_t length_seconds_of(const json::value& micro, const json::value& details) {
  const json::value* length = Reads::opt(micro, {"lengthSeconds"});
  // Without a microformat length the details must have one; a length that does not fit 32 bits
  // counts as 0.
  if (!length) length = &Reads::req(details, {"lengthSeconds"});
  return int32_within(Reads::text(*length)).value_or(0);
}

std::string description_of(const json::value& micro, const json::value& details) {
  const auto from_micro = Reads::opt_text(micro, {"description", "simpleText"});
  // An empty microformat description counts as missing, and the short description is used.
  if (from_micro && !from_micro->empty()) return std::string(*from_micro);
  return std::string(Reads::opt_text(details, {"shortDescription"}).value_or(""));
}

LikesAndComments likes_and_comments(const json::value* primary, const json::array* contents) {
  LikesAndComments out;
  const json::array* buttons =
      primary ? Reads::opt_list(*primary, {"videoActions", "menuRenderer", "topLevelButtons"}) : nullptr;
  // No button row ends both searches, so comments then stay at their default even when `contents`
  // has the section.
  if (!buttons) return out;

  if (contents) {
    for (const json::value& element : *contents) {
      if (Reads::opt_text(element, {"itemSectionRenderer", "targetId"}) == "comments-section") {
        out.comments_enabled = true;
        break;
      }
    }
  }

  const json::value* button = like_button(*buttons);
  if (!button) return out;
  const std::optional<std::string_view> text = like_text(*button);
  Core::log(Core::LogLevel::Trace, [&] {
    return "extract_video_info: Found \"likes\" button. Button text is \"" + std::string(text.value_or("")) + "\"";
  });
  const std::optional<std::int64_t> count = text ? digits_of(*text) : std::nullopt;
  if (count) {
    out.likes = *count;
    Core::log(Core::LogLevel::Debug,
              [&] { return "extract_video_info: Likes count is " + std::to_string(*count); });
  }
  return out;
}

}  // namespace Pavona::Videos::Parser
