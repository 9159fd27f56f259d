#pragma once
// The entries of a playlist from a position: the stored entries of the server's own
// playlists, and the platform's pages of a platform playlist, asked for with a continuation
// token that encodes the position.
#include "server/base/core/task.hpp"
#include "server/base/records/playlist_video.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/platform/extractors/problematic_timeline_item.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {

struct Video;

// One entry of a platform playlist: read, or the place of one that could not be read.
using PlaylistEntry = std::variant<PlaylistVideo, ProblematicTimelineItem>;

// Entries per page: what the platform sends for one token, and what the server's own
// playlists answer at once.
inline constexpr std::int32_t kPlaylistPage = 100;
// A platform listing stops asking once it holds this many entries.
inline constexpr std::size_t kPlaylistListing = 200;

// The browse token of playlist `id` (a "UC" id read as "UU") from the 0-based `position`:
// {80226972: {2: "VL" + id, 3: base64 {1: position / 100, 15: "PT:" + base64 {1: position},
// 104: {1: 0}}, 35: id}} in the token form (URL-safe Base64, form-encoded).
std::string produce_playlist_continuation(std::string_view id, std::int64_t position);

// A new entry of the server's own playlist `plid` holding `video`, under a fresh random key
// (a non-negative 64-bit integer, the entry's `index`).
PlaylistVideo new_playlist_entry(const Video& video, std::string plid);

// The entries of a browse answer for playlist `plid`: the selected tab's list, or the list of
// the answer's first continuation action, or of a "response" continuation; nothing for an
// answer of none of these shapes. Entries are lockupViewModel and playlistVideoRenderer
// objects (others are skipped); one that fails to read becomes a ProblematicTimelineItem in
// its place. Json::MissingMember / Json::TypeError (or std::out_of_range for no selected tab)
// when the answer's frame around the entries has another shape.
std::vector<PlaylistEntry> extract_playlist_videos(std::string_view plid, const boost::json::object& answer);

// Up to kPlaylistPage stored entries of `playlist` from `offset`, in the order of its index
// list; none when `offset` is negative or not below the playlist's video count.
Core::Task<std::vector<PlaylistVideo>> get_playlist_videos(Pg::Pool& db, const PavonaPlaylist& playlist,
                                                           std::int32_t offset);

// The entries of `playlist` from `offset`, page after page of kPlaylistPage, until the list
// holds kPlaylistListing or more, or video_count entries, or the pages reach video_count; a
// page without entries ends the listing too. None when `offset` is negative or not below the
// playlist's video count. One listing is shared by the askers of the same playlist and offset
// while it runs. Errors of the platform requests propagate.
Core::Task<std::vector<PlaylistEntry>> get_playlist_videos(YtBackend::YoutubeConnectionPool& platform,
                                                           const Playlist& playlist, std::int32_t offset);

// The same, the offset first moved to the position of `video_id` that the platform's watch-next
// answer for that video in the playlist reports (fetch_list_panel). The offset
// stays when the answer reports none, and when the watch-next fails (logged): the video is then
// looked for in the listing from the given offset.
Core::Task<std::vector<PlaylistEntry>> get_playlist_videos(YtBackend::YoutubeConnectionPool& platform,
                                                           const Playlist& playlist, std::int32_t offset,
                                                           std::string video_id);

}  // namespace Pavona
