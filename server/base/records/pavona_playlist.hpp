#pragma once
// A playlist kept by the server: one row of `playlists`. Its ids begin with "PV" for the
// playlists made here; other ids are saved copies of platform playlists.
#include "server/base/records/playlist_privacy.hpp"
#include "server/base/records/time.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Pavona {

struct PavonaPlaylist {
  std::string title;
  std::string id;
  std::string author;  // the owner's e-mail
  std::string description;
  std::int32_t video_count = 0;
  Time created;
  Time updated;
  PlaylistPrivacy privacy = PlaylistPrivacy::Private;
  // The `index` values of the entries, in playlist order.
  std::vector<std::int64_t> index;

  bool operator==(const PavonaPlaylist&) const = default;
};

}  // namespace Pavona
