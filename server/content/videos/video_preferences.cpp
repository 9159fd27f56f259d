/*
 * Works out the player options of a request: the query parameter where it gives a usable value,
 * otherwise the visitor's preference or a fixed default, with the server's own switches applied
 * last. The number readers report unreadable text as an empty optional, so that the caller picks
 * the fallback. Times may be plain numbers or unit parts, and a variant remembers whether they
 * were real or whole until write_json writes them. Clip parameters are decoded separately and,
 * unlike the options, raise on bad input.
 */
#include "server/content/videos/video_preferences.hpp"

#include "lib/json/builder.hpp"
#include "lib/quillon/token.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/config/config.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace Pavona::Videos {

namespace {

// Returns a view into `text`, which must outlive it. For " 90 " the first kept index is 1 and the
// last 2, so the length is 2 - 1 + 1 = 2.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A decimal real number, white space around allowed; not "inf", "nan" or hexadecimal.
std::optional<double> real_number(std::string_view text) {
  text = trimmed(text);
  // std::from_chars accepts a leading minus but no plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // After a minus the next character is the one checked, which keeps out "-inf" as well as "inf";
  // from_chars would read both.
  const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!std::isdigit(static_cast<unsigned char>(first)) && first != '.') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text has to be used up: "1h2m" stops at "h" and "0x10" at "x", so neither is a
  // number.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> whole_number(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  try {
    return to_int32(*value);
  } catch (const InvalidNumber&) {
    return std::nullopt;
  }
}

bool flag(std::string_view value) { return value == "true" || value == "1"; }

// A piece is pushed before the test for the last comma, so the result has at least one element:
// "EN,,de" gives "en", "" and "de", and empty text gives one empty piece.
std::vector<std::string> lower_list(std::string_view value) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t comma = value.find(',');
    std::string piece(value.substr(0, comma));
    for (char& c : piece) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pieces.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return pieces;
}

// Presence decides, not content: "autoplay=" or "autoplay=True" turns the option off even when the
// preference is on.
void flag_or(const Web::QueryParams& query, std::string_view name, bool& field, bool preference) {
  const std::optional<std::string_view> value = query.get(name);
  field = value ? flag(*value) : preference;
}

std::optional<std::int64_t> first_count(const Regex::Pattern& pattern, std::string_view text) {
  const std::optional<Regex::Match> found = pattern.match(text);
  if (!found) return std::nullopt;
  return leading_digits(found->group(1).value_or(std::string_view{}));
}

// This and the three patterns below are function-local statics, so each is compiled once, on first
// use.
const Regex::Pattern& hours_pattern() {
  static const Regex::Pattern pattern(R"((\d+)h)");
  return pattern;
}
const Regex::Pattern& minutes_pattern() {
  // The lookahead keeps "500ms" from counting as 500 minutes.
  static const Regex::Pattern pattern(R"((\d+)m(?!s))");
  return pattern;
}
const Regex::Pattern& seconds_pattern() {
  static const Regex::Pattern pattern(R"((\d+)s)");
  return pattern;
}
const Regex::Pattern& millis_pattern() {
  static const Regex::Pattern pattern(R"((\d+)ms)");
  return pattern;
}

void texts(Json::Builder& json, std::string_view key, const std::vector<std::string>& list) {
  auto array = json.array(key);
  for (const std::string& text : list) json.value(text);
}

void seconds_value(Json::Builder& json, const Seconds& seconds) {
  std::visit([&](auto value) { json.value(value); }, seconds);
}

}  // namespace

// A plain number wins, so "90" is 90.0; other text is searched for units. "1h2m3s" gives 3600 +
// 120 + 3 = 3723.0, and "1500ms" gives 1.0 because 1500 / 1000 is an integer division. With no
// unit found the result is the whole number 0, not 0.0, and the JSON shows the difference.
Seconds decode_time(std::string_view text) {
  if (text.size() > kMaxTimeText) return std::int32_t{0};
  if (std::optional<double> number = real_number(text)) return *number;
  const std::optional<std::int64_t> hours = first_count(hours_pattern(), text);
  const std::optional<std::int64_t> minutes = first_count(minutes_pattern(), text);
  const std::optional<std::int64_t> seconds = first_count(seconds_pattern(), text);
  const std::optional<std::int64_t> millis = first_count(millis_pattern(), text);
  if (!hours && !minutes && !seconds && !millis) return std::int32_t{0};
  // Counts are at most 255 digits long; leading_digits refuses what overflows 64 bits, which
  // then counts 0 like a part that is not there.
  return static_cast<double>(hours.value_or(0)) * 3600 + static_cast<double>(minutes.value_or(0)) * 60 +
         static_cast<double>(seconds.value_or(0)) + static_cast<double>(millis.value_or(0) / 1000);
}

VideoPreferences process_video_params(const Web::QueryParams& query, const Users::Preferences& preferences) {
  return process_video_params(query, preferences, CONFIG());
}

VideoPreferences process_video_params(const Web::QueryParams& query, const Users::Preferences& preferences,
                                      const Config& config) {
  VideoPreferences out;
  const std::optional<std::int32_t> policy = whole_number(query.get("iv_load_policy"));
  // A value of 1 turns annotations on and another readable number turns them off; the preference
  // counts only when no number was read.
  out.annotations = policy ? *policy == 1 : preferences.annotations;
  flag_or(query, "preload", out.preload, preferences.preload);
  flag_or(query, "autoplay", out.autoplay, preferences.autoplay);
  if (auto value = query.get("comments")) {
    out.comments = lower_list(*value);
  } else {
    out.comments = preferences.comments;
  }
  flag_or(query, "continue", out.continue_, preferences.continue_);
  flag_or(query, "continue_autoplay", out.continue_autoplay, preferences.continue_autoplay);
  // No preference is consulted: absent or unreadable counts as 1, thus on, while 0 and negative
  // numbers turn the controls off.
  out.controls = whole_number(query.get("controls")).value_or(1) > 0;
  flag_or(query, "listen", out.listen, preferences.listen);
  flag_or(query, "local", out.local, preferences.local);
  if (auto value = query.get("subtitles")) {
    out.preferred_captions = lower_list(*value);
  } else {
    out.preferred_captions = preferences.captions;
  }
  out.player_style = std::string(query.get("player_style").value_or(preferences.player_style));
  out.quality = std::string(query.get("quality").value_or(preferences.quality));
  out.quality_dash = std::string(query.get("quality_dash").value_or(preferences.quality_dash));
  out.raw = whole_number(query.get("raw")).value_or(0) == 1;
  if (auto value = query.get("region")) out.region = std::string(*value);
  flag_or(query, "related_videos", out.related_videos, preferences.related_videos);
  out.speed = preferences.speed;
  if (auto value = query.get("speed")) {
    std::string_view text = *value;
    // Just one "x" is cut: "1.5x" gives 1.5, while "1.5xx" still does not read and leaves the
    // preference in place.
    if (text.ends_with('x')) text.remove_suffix(1);
    if (std::optional<double> speed = real_number(text)) out.speed = *speed;
  }
  if (auto value = query.get("end")) out.video_end = decode_time(*value);
  flag_or(query, "loop", out.video_loop, preferences.video_loop);
  flag_or(query, "extend_desc", out.extend_desc, preferences.extend_desc);
  // The first name present ends the search even if its text reads as 0: with "t=" and "start=30"
  // the start is 0.
  for (std::string_view name : {"t", "time_continue", "start"}) {
    if (auto value = query.get(name)) {
      out.video_start = decode_time(*value);
      break;
    }
  }
  out.volume = whole_number(query.get("volume")).value_or(preferences.volume);
  flag_or(query, "vr_mode", out.vr_mode, preferences.vr_mode);
  flag_or(query, "save_player_pos", out.save_player_pos, preferences.save_player_pos);

  // Comes after the options are settled, so that it also overrides a quality or `local` taken from
  // the preferences.
  if (config.disabled("dash") && out.quality == "dash") out.quality = "high";
  if (config.disabled("local")) out.local = false;
  return out;
}

namespace Clip {

// The length is tested before any decoding. `clip` refers into `decoded`, which must live until
// the result is built. Times are divided as doubles and keep their fraction: 12500 becomes 12.5.
ClipParameters parse_clip_parameters(std::string_view parameter) {
  if (parameter.size() > kMaxClipParameter) throw std::length_error("Clip parameter too long");
  const Quillon::Any decoded = Quillon::decode_token(parameter);
  const Quillon::Any& clip = decoded["50:0:embedded"];
  return {static_cast<double>(clip["2:1:varint"].as_int64()) / 1000.0,
          static_cast<double>(clip["3:2:varint"].as_int64()) / 1000.0, clip["4:3:string"].as_string()};
}

}  // namespace Clip

// Keys and their order are spelled out by hand, so a new member of VideoPreferences needs its own
// line here to appear in the JSON.
void write_json(Json::Builder& json, const VideoPreferences& p) {
  auto object = json.object();
  json.field("annotations", p.annotations);
  json.field("preload", p.preload);
  json.field("autoplay", p.autoplay);
  texts(json, "comments", p.comments);
  json.field("continue", p.continue_);
  json.field("continue_autoplay", p.continue_autoplay);
  json.field("controls", p.controls);
  json.field("listen", p.listen);
  json.field("local", p.local);
  texts(json, "preferred_captions", p.preferred_captions);
  json.field("player_style", p.player_style);
  json.field("quality", p.quality);
  json.field("quality_dash", p.quality_dash);
  json.field("raw", p.raw);
  if (p.region) json.field("region", *p.region);
  json.field("related_videos", p.related_videos);
  json.key("speed");
  // A float speed reaches the builder as a float, without being widened to a double first.
  std::visit([&](auto value) { json.value(value); }, p.speed);
  json.key("video_end");
  seconds_value(json, p.video_end);
  json.field("video_loop", p.video_loop);
  json.field("extend_desc", p.extend_desc);
  json.key("video_start");
  seconds_value(json, p.video_start);
  json.field("volume", p.volume);
  json.field("vr_mode", p.vr_mode);
  json.field("save_player_pos", p.save_player_pos);
}

}  // namespace Pavona::Videos
