/*
 * Finds, checks and creates playlists. An id is sorted by its prefix: the server's own playlists
 * are read from the database, the others become one browse request whose answer is parsed on the
 * blocking pool and shared among callers asking at the same time. Both ways of creating a playlist
 * build the same record with new_playlist and differ only in whether the insert is bound to a
 * limit. Nothing is kept here between calls: shared state lives in platform.reads() and in the
 * database.
 */
#include "server/content/playlists/playlist.hpp"

#include "lib/quillon/base64.hpp"
#include "server/base/core/shared_reads.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/users/secure_random.hpp"
#include "server/content/users/user.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/read_off_loop.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/object.hpp>

#include <memory>
#include <utility>

namespace Pavona {

Core::Task<AnyPlaylist> get_playlist(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, std::string id) {
  // The prefix alone decides: a "PV" id without a row ends in the exception and is not tried on
  // the platform.
  if (is_own_playlist_id(id)) {
    std::optional<PavonaPlaylist> own = co_await Database::Playlists::select(db, id);
    if (!own) throw NotFoundException("Playlist does not exist.");
    co_return AnyPlaylist(std::move(*own));
  }
  co_return AnyPlaylist(co_await get_platform_playlist(platform, std::move(id)));
}

Core::Task<OwnedPlaylist> owned_playlist(Pg::Pool& db, std::string_view id, const User& user) {
  OwnedPlaylist owned;
  std::optional<PavonaPlaylist> stored = co_await Database::Playlists::select(db, id);
  if (!stored) {
    owned.claim = OwnedPlaylist::Claim::Missing;
  } else if (stored->author != user.email) {
    // The stored record stays behind here, so a caller learns why the claim failed but gets
    // nothing of another user's playlist.
    owned.claim = stored->privacy == PlaylistPrivacy::Private ? OwnedPlaylist::Claim::OthersPrivate
                                                              : OwnedPlaylist::Claim::Others;
  } else {
    owned.claim = OwnedPlaylist::Claim::Owned;
    owned.playlist = std::move(stored);
  }
  co_return owned;
}

Core::Task<Playlist> get_platform_playlist(YtBackend::YoutubeConnectionPool& platform, std::string id) {
  std::string platform_id = platform_playlist_id(id);
  auto ask = [&platform, &platform_id]() -> Core::Task<Playlist> {
    // The browse id is the playlist id behind "VL": a request for "UCabc" is converted to "UUabc"
    // above and asks for "VLUUabc".
    boost::json::object answer = co_await YoutubeAPI::browse(platform, "VL" + platform_id, "");
    // Read on the blocking pool: the job owns the answer and the id; read_playlist reads only
    // them (and the clock) and makes a record of its own.
    auto read = [id = platform_id](const boost::json::object& browsed) mutable {
      return read_playlist(browsed, std::move(id));
    };
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    Core::Task<Playlist> reading = YoutubeAPI::read_off_loop(std::move(answer), std::move(read));
    co_return co_await std::move(reading);
  };
  // The key holds the converted id, so askers of a channel's "UC" id and of its "UU" id join the
  // same read. The word in front keeps it apart from other kinds of read in the same table.
  Core::Task<std::shared_ptr<const Playlist>> reading =
      Core::shared_read(platform.reads(), "playlist\n" + platform_id, ask);
  const std::shared_ptr<const Playlist> playlist = co_await std::move(reading);
  // The shared record is const and other askers may hold it too, so each caller gets a copy.
  co_return *playlist;
}

namespace {

PavonaPlaylist new_playlist(std::string_view title, PlaylistPrivacy privacy, const User& user) {
  PavonaPlaylist playlist;
  playlist.title = playlist_title(title);
  // 24 bytes are 192 bits, which Base64 writes as exactly 32 characters; 31 of them are kept, so
  // 186 random bits stand behind the prefix. The prefix must go on beginning with "PV", or
  // get_playlist would look for the new playlist on the platform.
  playlist.id = "PVPL" + Quillon::base64_url_encode_unpadded(Users::secure_random_bytes(24)).substr(0, 31);
  playlist.author = user.email;
  playlist.video_count = 0;
  playlist.created = current_time();
  // Copied instead of reading the clock again, so both times of a new playlist are equal.
  playlist.updated = playlist.created;
  playlist.privacy = privacy;
  return playlist;
}

}  // namespace

Core::Task<PavonaPlaylist> create_playlist(Pg::Pool& db, std::string_view title, PlaylistPrivacy privacy,
                                           const User& user) {
  PavonaPlaylist playlist = new_playlist(title, privacy, user);
  co_await Database::Playlists::insert(db, playlist);
  co_return playlist;
}

Core::Task<std::optional<PavonaPlaylist>> create_playlist_within(Pg::Pool& db, std::string_view title,
                                                                 PlaylistPrivacy privacy, const User& user,
                                                                 std::int64_t most) {
  PavonaPlaylist playlist = new_playlist(title, privacy, user);
  // Whether the user is below the limit is decided by the insert itself, not by a count taken here
  // beforehand. On refusal the record built above is dropped.
  if (!co_await Database::Playlists::insert_within(db, playlist, most)) co_return std::nullopt;
  co_return playlist;
}

Core::Task<std::string> playlist_thumbnail(Pg::Pool& db, const PavonaPlaylist& playlist) {
  const std::optional<std::string> first =
      co_await Database::PlaylistVideos::select_first_id(db, playlist.id, playlist.index);
  co_return playlist_thumbnail(first);
}

std::string playlist_thumbnail(const std::optional<std::string>& first_id) {
  // The hyphens have the length of a video id, so the path keeps its usual form.
  return "/vi/" + first_id.value_or("-----------") + "/mqdefault.jpg";
}

}  // namespace Pavona
