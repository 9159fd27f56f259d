#pragma once
// One playlist (or similar collection) of a list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Pavona {

// A preview entry of a playlist.
struct SearchPlaylistVideo {
  std::string title;  // "" when none
  std::string id;     // "" when none
  std::int32_t length_seconds = 0;
};

struct SearchPlaylist {
  std::string title;                        // "" when none
  std::string id;                           // "" when none
  std::string author;                       // owner's name, else the caller's fallback name
  std::string ucid;                         // owner's id, else the caller's fallback id
  std::int32_t video_count = 0;             // -1 for a lockup that shows no count
  std::vector<SearchPlaylistVideo> videos;  // playlist renderer only
  std::optional<std::string> thumbnail;     // set by every parser
  bool author_verified = false;
};

}  // namespace Pavona
