#pragma once
// The player options of one watch or embed request: the visitor's preferences overridden by
// the request's query, and the two readers the pages share (time parameters such as "1h2m3s",
// and the start, end and title inside a platform clip's parameter).
#include "server/base/web/query_params.hpp"
#include "server/content/users/preferences.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Json {
class Builder;
}

namespace Pavona {
struct Config;
}

namespace Pavona::Videos {

// A number of seconds as it was read: a parameter's real number or a default's whole one.
using Seconds = std::variant<double, std::int32_t>;
// The preference's own single-precision speed, or a parameter's double.
using Speed = std::variant<float, double>;

// Members in the order of the JSON keys.
struct VideoPreferences {
  bool annotations = false;
  bool preload = false;
  bool autoplay = false;
  std::vector<std::string> comments;
  bool continue_ = false;  // key "continue"
  bool continue_autoplay = false;
  bool controls = true;
  bool listen = false;
  bool local = false;
  std::vector<std::string> preferred_captions;
  std::string player_style;
  std::string quality;
  std::string quality_dash;
  bool raw = false;
  std::optional<std::string> region;
  bool related_videos = false;
  Speed speed = 1.0f;
  Seconds video_end = -1;
  bool video_loop = false;
  bool extend_desc = false;
  Seconds video_start = 0;
  std::int32_t volume = 100;
  bool vr_mode = false;
  bool save_player_pos = false;

  bool operator==(const VideoPreferences&) const = default;
};

// The preferences of a request: each option from its query parameter when the request has
// it (the first value; an empty value counts as present), else from `preferences`.
//  - flags are on only for "true" and "1";
//  - "iv_load_policy", "controls", "raw" and "volume" are decimal 32-bit whole numbers
//    (sign and white space around allowed); one that does not read counts as absent;
//  - "comments" and "subtitles" are split at "," (empty pieces kept) and lower-cased;
//  - "speed" may end in one "x"; a speed that does not read counts as absent;
//  - the start is the first present of "t", "time_continue" and "start", read by decode_time,
//    0 without one; the end is "end", -1 without it;
//  - "region" is taken as given, absent without it.
// Then, by `config`: with proxying off for "dash" a quality of "dash" becomes "high"; with
// proxying off for "local" `local` is false. Never fails.
VideoPreferences process_video_params(const Web::QueryParams& query, const Users::Preferences& preferences,
                                      const Config& config);
// The same under the process's configuration (CONFIG()).
VideoPreferences process_video_params(const Web::QueryParams& query, const Users::Preferences& preferences);

// A time in seconds: a decimal real number (white space around allowed) as itself; otherwise
// the sum of the first "<n>h", "<n>m" (not "ms"), "<n>s" and "<n>ms" found anywhere, in any
// order, as a real number (whole seconds of the milliseconds only); the whole number 0 when
// there is none. Never fails; a text longer than kMaxTimeText is 0.
inline constexpr std::size_t kMaxTimeText = 256;
Seconds decode_time(std::string_view text);

// The start and end (seconds) and the title of a platform clip, from its parameter: form
// encoding, then Base64, then a protobuf message read leniently, whose field 50 (the first
// one) holds a message with the start (field 2) and end (field 3) in milliseconds and the
// title (field 4). Quillon::MissingKey for a missing entry, Quillon::TypeError for an entry of
// the wrong kind, Quillon::Base64Error for text that is no Base64. A parameter longer than
// kMaxClipParameter is refused with std::length_error.
struct ClipParameters {
  double start;
  double end;
  std::string title;
};
inline constexpr std::size_t kMaxClipParameter = 16 * 1024;
namespace Clip {
ClipParameters parse_clip_parameters(std::string_view parameter);
}

// The JSON object of `preferences` (the 24 keys in member order, "region" only when present;
// a real number always with a fraction, 1.0, a whole number without, 1), written as one
// value into `json`.
void write_json(Json::Builder& json, const VideoPreferences& preferences);

}  // namespace Pavona::Videos
