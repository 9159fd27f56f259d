/*
 * Pairs each change of the entry rows with the matching change of the playlist row. Both
 * statements sit in a coroutine lambda that receives the transaction's connection.
 */
#include "server/database/playlist_entries.hpp"

#include "server/database/playlist_videos.hpp"
#include "server/database/playlists.hpp"
#include "server/pg/pool.hpp"

namespace Pavona::Database::PlaylistEntries {

Core::Task<void> add(Pg::Pool& db, PlaylistVideo entry) {
  // The lambda refers to this coroutine's by-value parameter and, being a coroutine, reads its
  // captures from the closure object. Both must outlive it, which awaiting the transaction here
  // ensures.
  auto body = [&entry](Pg::Connection& c) -> Core::Task<void> {
    co_await PlaylistVideos::insert(c, entry);
    co_await Playlists::update_video_added(c, entry.index, entry.plid);
  };
  co_await db.transaction(body);
}

Core::Task<void> remove(Pg::Pool& db, std::int64_t index, std::string plid) {
  auto body = [index, &plid](Pg::Connection& c) -> Core::Task<void> {
    co_await PlaylistVideos::delete_(c, index, plid);
    co_await Playlists::update_video_removed(c, index, plid);
  };
  co_await db.transaction(body);
}

Core::Task<void> delete_playlist(Pg::Pool& db, std::string plid) {
  auto body = [&plid](Pg::Connection& c) -> Core::Task<void> {
    co_await PlaylistVideos::delete_by_playlist(c, plid);
    co_await Playlists::delete_(c, plid);
  };
  co_await db.transaction(body);
}

}  // namespace Pavona::Database::PlaylistEntries
