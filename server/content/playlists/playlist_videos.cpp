/*
 * Lists the entries of a playlist from an offset and makes new entries for the server's own
 * playlists. A stored playlist takes one database page; a platform playlist is walked page by page
 * with continuation tokens, and the finished listing is shared between simultaneous callers. The
 * overload with a video id first asks the watch-next panel where that video stands, then runs the
 * plain listing from there.
 */
#include "server/content/playlists/playlist_videos.hpp"

#include "server/base/core/log.hpp"
#include "server/base/core/shared_reads.hpp"
#include "server/base/records/video.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/playlists/list_panels.hpp"
#include "server/content/users/secure_random.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/read_off_loop.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/object.hpp>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace Pavona {

Core::Task<std::vector<PlaylistVideo>> get_playlist_videos(Pg::Pool& db, const PavonaPlaylist& playlist,
                                                           std::int32_t offset) {
  // Checked against the count in the record passed in, so an offset past the end costs no query;
  // with a count of 0, no offset passes.
  if (offset < 0 || offset >= playlist.video_count) co_return std::vector<PlaylistVideo>{};
  co_return co_await Database::PlaylistVideos::select(db, playlist.id, playlist.index, kPlaylistPage, offset);
}

namespace {

Core::Task<std::vector<PlaylistEntry>> read_playlist_videos(YtBackend::YoutubeConnectionPool& platform,
                                                            const Playlist& playlist, std::int32_t offset) {
  std::vector<PlaylistEntry> entries;
  // Kept in 64 bits, so adding a page to an offset near the 32-bit maximum cannot overflow.
  std::int64_t position = offset;
  while (true) {
    boost::json::object answer =
        co_await YoutubeAPI::browse(platform, produce_playlist_continuation(playlist.id, position));
    // Each page read on the blocking pool: the job owns the answer and a copy of the id, and
    // the entries it makes are its own (an unreadable one is kept as its exception).
    auto read = [plid = playlist.id](const boost::json::object& page_answer) {
      return extract_playlist_videos(plid, page_answer);
    };
    Core::Task<std::vector<PlaylistEntry>> reading = YoutubeAPI::read_off_loop(std::move(answer), std::move(read));
    std::vector<PlaylistEntry> page = co_await std::move(reading);
    // A page without entries would never bring the list to its end: the platform's count
    // and its pages disagree, and asking on could go on for millions of requests.
    if (page.empty()) break;
    for (PlaylistEntry& entry : page) entries.push_back(std::move(entry));
    // Tested after a whole page is added, so the listing may end above kPlaylistListing. From
    // offset 0 with a count of 250, the first page of 100 goes on and the second stops at 200
    // entries; from offset 100 with a count of 150, one page is enough, as 100 + 100 reaches the
    // count. The cast needs a positive count, which the caller's offset check ensures.
    if (entries.size() >= kPlaylistListing || entries.size() == static_cast<std::size_t>(playlist.video_count) ||
        position + kPlaylistPage >= playlist.video_count) {
      break;
    }
    // Moves by the page size, not by the entries received: an item the reader skipped still takes
    // up a position in the playlist.
    position += kPlaylistPage;
  }
  co_return entries;
}

}  // namespace

Core::Task<std::vector<PlaylistEntry>> get_playlist_videos(YtBackend::YoutubeConnectionPool& platform,
                                                           const Playlist& playlist, std::int32_t offset) {
  if (offset < 0 || offset >= playlist.video_count) co_return std::vector<PlaylistEntry>{};
  // The listing depends on the playlist, where it starts and how far its count lets it go.
  std::string key =
      "playlist videos\n" + playlist.id + '\0' + std::to_string(offset) + '\0' + std::to_string(playlist.video_count);
  auto read = [&platform, &playlist, offset] { return read_playlist_videos(platform, playlist, offset); };
  Core::Task<std::shared_ptr<const std::vector<PlaylistEntry>>> reading =
      Core::shared_read(platform.reads(), std::move(key), read);
  const std::shared_ptr<const std::vector<PlaylistEntry>> entries = co_await std::move(reading);
  co_return *entries;
}

Core::Task<std::vector<PlaylistEntry>> get_playlist_videos(YtBackend::YoutubeConnectionPool& platform,
                                                           const Playlist& playlist, std::int32_t offset,
                                                           std::string video_id) {
  std::vector<std::pair<std::string, std::string>> fields;
  // Copied, not moved: the log message below still needs the id.
  fields.emplace_back("videoId", video_id);
  fields.emplace_back("playlistId", playlist.id);
  std::optional<ListPanel> panel;
  try {
    panel = co_await fetch_list_panel(platform, std::move(fields));
  } catch (const std::exception& error) {
    Core::log(Core::LogLevel::Warn, [&] {
      return "get_playlist_videos: the position of " + video_id + " in " + playlist.id + ": " + error.what();
    });
  }
  if (panel) offset = current_index(**panel).value_or(offset);
  // Awaited outside the try block, so a failure of the listing itself still reaches the caller. A
  // position taken from the panel passes the same bounds check there, and one not below the video
  // count gives an empty list.
  co_return co_await get_playlist_videos(platform, playlist, offset);
}

PlaylistVideo new_playlist_entry(const Video& video, std::string plid) {
  const std::string bytes = Users::secure_random_bytes(sizeof(std::uint64_t));
  std::uint64_t key = 0;
  // Copied byte by byte because reading the string's buffer through an integer pointer would break
  // the alignment and aliasing rules. Byte order does not matter for a random number.
  std::memcpy(&key, bytes.data(), sizeof key);
  PlaylistVideo entry;
  entry.title = Videos::title(video);
  entry.id = video.id;
  entry.author = Videos::author(video);
  entry.ucid = Videos::ucid(video);
  entry.length_seconds = Videos::length_seconds(video);
  entry.published = Videos::published(video);
  entry.plid = std::move(plid);
  // Clears the sign bit, which leaves 63 random bits: 0x8000000000000005 becomes 5.
  entry.index = static_cast<std::int64_t>(key & 0x7FFF'FFFF'FFFF'FFFFull);
  entry.live_now = Videos::video_type(video) == Videos::VideoType::Livestream;
  return entry;
}

}  // namespace Pavona
