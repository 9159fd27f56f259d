#pragma once
// One video of a channel's upload list: one row of `channel_videos`. Two values are equal
// when every field is.
#include "server/base/records/time.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Pavona {

struct ChannelVideo {
  std::string id;
  std::string title;
  Time published;
  Time updated;
  std::string ucid;  // the uploader's channel id
  std::string author;
  std::int32_t length_seconds = 0;
  bool live_now = false;
  std::optional<Time> premiere_timestamp;
  std::optional<std::int64_t> views;

  bool operator==(const ChannelVideo&) const = default;
};

}  // namespace Pavona
