#pragma once
// What the server lists of a channel the platform shows only behind an age gate: its uploads
// playlist of a tab, whose id is the channel id with "UULF" (videos), "UUSH" (shorts) or
// "UULV" (live streams) in place of its first "UC".
#include "server/base/core/task.hpp"
#include "server/content/playlists/playlist_videos.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Pg {
class Pool;
}

namespace Pavona {

// The entries of the uploads playlist `prefix` of the channel `ucid` (looked up through `db`), from its first one on
// (get_playlist_videos from index 0). A playlist the platform does not give (an
// InfoException or a NotFoundException) lists nothing; other failures propagate.
Core::Task<std::vector<PlaylistEntry>> age_gated_uploads(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                         const std::string& ucid, std::string_view prefix);

}  // namespace Pavona
