#pragma once
// One entry of a playlist: a row of `playlist_videos` for the server's own playlists.
#include "server/base/records/time.hpp"

#include <cstdint>
#include <string>

namespace Pavona {

struct PlaylistVideo {
  std::string title;
  std::string id;  // the video id
  std::string author;
  std::string ucid;
  std::int32_t length_seconds = 0;
  Time published;
  std::string plid;  // the playlist's id
  // The entry's key within its playlist, not its position: the playlist's `index` list
  // gives the order.
  std::int64_t index = 0;
  bool live_now = false;

  bool operator==(const PlaylistVideo&) const = default;
};

}  // namespace Pavona
