/*
 * Derives the id of an uploads playlist from a channel id and lists that playlist's videos,
 * treating one the platform does not give as empty.
 */
#include "server/content/channels/age_gated_uploads.hpp"

#include "server/base/errors/exceptions.hpp"
#include "server/content/playlists/playlist.hpp"

#include <utility>
#include <variant>

namespace Pavona {

Core::Task<std::vector<PlaylistEntry>> age_gated_uploads(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                         const std::string& ucid, std::string_view prefix) {
  std::string id = ucid;
  // An id without "UC" goes to the lookup unchanged.
  if (const std::size_t at = id.find("UC"); at != std::string::npos) id.replace(at, 2, prefix);
  try {
    const AnyPlaylist playlist = co_await get_playlist(platform, db, std::move(id));
    // A playlist of another kind falls through to the empty list below.
    if (const auto* listed = std::get_if<Playlist>(&playlist))
      co_return co_await get_playlist_videos(platform, *listed, 0);
  } catch (const InfoException&) {
  } catch (const NotFoundException&) {
  }
  co_return std::vector<PlaylistEntry>{};
}

}  // namespace Pavona
