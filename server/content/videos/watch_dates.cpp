/*
 * Derives single facts of a watch page: publication time and kind, text lists, length,
 * description, likes and whether comments are on. Most facts have several possible places in the
 * answer, tried in a fixed order, and the first usable one wins. Dates that cannot be read are
 * reported through note_unreadable and treated as absent, so they do not end the parse. The likes
 * are found in two steps, first the button in whichever layout the page uses, then the digits of
 * its label.
 */
#include "lib/json/error.hpp"
#include "server/base/core/log.hpp"
#include "server/base/text/calendar_dates.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/text/unreadable.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/watch_rules.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <limits>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;
using namespace std::chrono;

constexpr std::string_view kPublished = "publication date";
constexpr std::string_view kPremiere = "premiere time";

// Dates the primary info shows ("Mar 3, 2021", "9 Sept 2010", "Started streaming on 4 Jun
// 2026") are midnight UTC; relative ones ("2 days ago") count back from now. Nothing for a text
// that holds neither, or a date in a year that Time cannot hold.
std::optional<Time> published_from_text(std::string_view text) {
  if (const std::optional<year_month_day> date = find_calendar_date(text)) {
    // The year is checked before the conversion because a date outside Time's range would overflow
    // in time_point_cast. Such a date is noted and ends the search; it is not handed on to
    // read_date.
    const int in_year = static_cast<int>(date->year());
    if (in_year >= kFirstTimeYear && in_year <= kLastTimeYear) return time_point_cast<Time::duration>(sys_days(*date));
    note_unreadable(kPublished, text);
    return std::nullopt;
  }
  return read_date(text, kPublished);
}

// An unreadable "startTimestamp" is noted, and the offline slate's "scheduledStartTime", a text of
// Unix seconds, is still tried. A video can therefore have a premiere although its first source
// was bad.
std::optional<Time> premiere_of(const json::object& merged, const json::value& micro) {
  if (const auto start = Reads::opt_text(micro, {"liveBroadcastDetails", "startTimestamp"})) {
    if (const std::optional<Time> time = read_rfc3339(*start)) return time;
    note_unreadable(kPremiere, *start);
  }
  const auto scheduled =
      Reads::opt_text(merged, {"playabilityStatus", "liveStreamability", "liveStreamabilityRenderer", "offlineSlate",
                               "liveStreamOfflineSlateRenderer", "scheduledStartTime"});
  if (!scheduled) return std::nullopt;
  try {
    // Only a TextError becomes a missing premiere; any other exception passes through to the
    // caller.
    return from_unix_seconds(to_int64(*scheduled));
  } catch (const TextError&) {
    note_unreadable(kPremiere, *scheduled);
    return std::nullopt;
  }
}

// An absent flag, passed as null, counts as false.
bool is_true(const json::value* flag) { return flag && Reads::boolean(*flag); }

// Tries three button layouts in turn and returns the node that like_text can read: a button view
// model or a toggle button renderer. Null means that none of them was found.
const json::value* like_button(const json::array& buttons) {
  // front() on an empty array is undefined, hence the test. This layout is looked for in the first
  // button only, while the loops below search the whole list.
  if (!buttons.empty()) {
    // The repeated names are two nested levels with the same key; dropping one makes the path
    // miss.
    const json::value* view_model =
        Reads::opt(buttons.front(),
                   {"segmentedLikeDislikeButtonViewModel", "likeButtonViewModel", "likeButtonViewModel",
                    "toggleButtonViewModel", "toggleButtonViewModel", "defaultButtonViewModel", "buttonViewModel"});
    if (view_model) return view_model;
  }
  for (const json::value& button : buttons) {
    const auto icon = Reads::opt_text(button, {"toggleButtonRenderer", "defaultIcon", "iconType"});
    if (icon == "LIKE") return Reads::opt(button, {"toggleButtonRenderer"});
  }
  for (const json::value& button : buttons) {
    // The first button with this renderer ends the search, even if the inner path is missing and
    // the result is null.
    if (Reads::opt(button, {"segmentedLikeDislikeButtonRenderer"}))
      return Reads::opt(button, {"segmentedLikeDislikeButtonRenderer", "likeButton", "toggleButtonRenderer"});
  }
  return nullptr;
}

// View models carry "accessibilityText" directly, while toggle renderers keep a label under one of
// two texts. The presence of "defaultText" alone picks the source, so one without a label gives
// nothing and "toggledText" is not tried.
std::optional<std::string_view> like_text(const json::value& button) {
  if (const auto text = Reads::opt_text(button, {"accessibilityText"})) return text;
  const char* source = Reads::opt(button, {"defaultText"}) ? "defaultText" : "toggledText";
  return Reads::opt_text(button, {source, "accessibility", "accessibilityData", "label"});
}

}  // namespace

std::optional<std::int64_t> digits_of(std::string_view text) {
  std::int64_t value = 0;
  bool any = false;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    // Tests for overflow before multiplying, as signed overflow is undefined. After
    // 922337203685477580 a digit 7 passes and gives the int64 maximum, while for 8 the limit drops
    // to 922337203685477579 and the text is rejected.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Keeps a text without digits apart from one that says "0".
  if (!any) return std::nullopt;
  return value;
}

DatesAndKind dates_and_kind(const json::object& merged, const json::value& micro, const json::value& details,
                            const json::value* primary) {
  DatesAndKind out;
  std::optional<Time> published;
  if (const auto publish_date = Reads::opt_text(micro, {"publishDate"})) {
    published = read_utc_date(*publish_date);
    if (!published) note_unreadable(kPublished, *publish_date);
  }
  // The displayed texts are consulted only when "publishDate" is missing or unreadable.
  if (!published && primary) {
    for (const char* key : {"dateText", "relativeDateText"}) {
      const std::optional<std::string> text = extract_text(Reads::opt(*primary, {key}));
      if (text && !text->empty()) {
        published = published_from_text(*text);
        // The first non-empty text settles the matter, readable or not; "relativeDateText" is used
        // only if "dateText" is missing or empty.
        break;
      }
    }
  }
  // Without a readable date the video counts as published when it was read.
  out.published = published.value_or(current_time());

  const std::optional<Time> premiere = premiere_of(merged, micro);
  const bool live_now =
      is_true(Reads::opt(micro, {"liveBroadcastDetails", "isLiveNow"})) || is_true(Reads::opt(details, {"isLive"}));
  // Being live outranks a start time: a live video that has one stays a livestream and keeps its
  // publication date. For a scheduled video the premiere time replaces that date, including the
  // current-time fallback.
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
  // Presence decides, not usability: once micro has the key, details is not consulted, even if the
  // value then reads as 0.
  const json::value* length = Reads::opt(micro, {"lengthSeconds"});
  if (!length) length = &Reads::req(details, {"lengthSeconds"});
  return int32_within(Reads::text(*length)).value_or(0);
}

std::string description_of(const json::value& micro, const json::value& details) {
  const auto from_micro = Reads::opt_text(micro, {"description", "simpleText"});
  if (from_micro && !from_micro->empty()) return std::string(*from_micro);
  return std::string(Reads::opt_text(details, {"shortDescription"}).value_or(""));
}

LikesAndComments likes_and_comments(const json::value* primary, const json::array* contents) {
  LikesAndComments out;
  const json::array* buttons =
      primary ? Reads::opt_list(*primary, {"videoActions", "menuRenderer", "topLevelButtons"}) : nullptr;
  // The comments flag depends on this list too: without it both fields keep their defaults and
  // contents is not searched.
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
  // A button without a text, or with a text that yields no number, leaves likes at 0.
  const std::optional<std::int64_t> count = text ? digits_of(*text) : std::nullopt;
  if (count) {
    out.likes = *count;
    Core::log(Core::LogLevel::Debug, [&] { return "extract_video_info: Likes count is " + std::to_string(*count); });
  }
  return out;
}

}  // namespace Pavona::Videos::Parser
