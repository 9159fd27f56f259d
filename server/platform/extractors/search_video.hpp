#pragma once
// One video of a list.
#include "server/base/text/clock.hpp"
#include "server/platform/extractors/video_badges.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Pavona {

struct SearchVideo {
  std::string title;   // "" when the renderer has none
  std::string id;      // the video id
  std::string author;  // channel name, else the caller's fallback name
  std::string ucid;    // channel id, else the caller's fallback id
  Time published;      // now when the renderer gives no date; the Unix epoch for
                       // shorts lockups
  std::int64_t views = 0;
  std::string description_html;     // "" when none
  std::int32_t length_seconds = 0;  // 0 when unknown; 60 for a video marked as a short
  // The start of an upcoming event (video renderer); the Unix epoch for reel items and
  // lockups; absent otherwise.
  std::optional<Time> premiere_timestamp;
  bool author_verified = false;                 // video renderer only
  std::optional<std::string> author_thumbnail;  // video renderer only
  VideoBadges badges = VideoBadges::None;       // video renderer only
};

}  // namespace Pavona
