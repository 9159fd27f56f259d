/*
 * Pairs each write to the entry rows with the matching write to the playlist row, inside a body
 * handed to db.transaction. The checked operations first take the playlist's list through
 * Playlists::lock_index and decide on that locked copy. A refusal is stored in `change` through a
 * captured reference and the body returns normally, so it ends without a write and without an
 * exception. Entries and ids are taken by value, which keeps them alive in the coroutine while the
 * body refers to them.
 */
#include "server/content/database/playlist_entries.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"

#include <algorithm>
#include <vector>

namespace Pavona::Database::PlaylistEntries {

namespace {

bool holds(const std::vector<std::int64_t>& list, std::int64_t key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// `list` with `key` moved before the first `before` (to the end without one).
std::vector<std::int64_t> moved(const std::vector<std::int64_t>& list, std::int64_t key,
                                const std::optional<std::int64_t>& before) {
  // Without this the loop would skip `key`, never meet `before`, and put the key at the end: 2
  // before 2 in {1, 2, 3} would give {1, 3, 2}.
  if (before == key) return list;
  std::vector<std::int64_t> out;
  out.reserve(list.size());
  bool placed = false;
  // {5, 7, 9} with key 9 and before 7 becomes {5, 9, 7}; key 5 without `before` gives {7, 9, 5}.
  // Repeated occurrences of the key collapse into one.
  for (const std::int64_t each : list) {
    if (each == key) continue;
    if (!placed && before && each == *before) {
      out.push_back(key);
      placed = true;
    }
    out.push_back(each);
  }
  if (!placed) out.push_back(key);
  return out;
}

}  // namespace

Core::Task<void> add(Pg::Pool& db, PlaylistVideo entry) {
  // The lambda is a named local because a coroutine lambda reaches its captures through the
  // closure object, which must outlive the awaited transaction.
  auto body = [&entry](Pg::Connection& c) -> Core::Task<void> {
    co_await PlaylistVideos::insert(c, entry);
    co_await Playlists::update_video_added(c, entry.index, entry.plid);
  };
  co_await db.transaction(body);
}

Core::Task<Change> add(Pg::Pool& db, PlaylistVideo entry, std::int32_t limit) {
  Change change = Change::Done;
  auto body = [&entry, &change, limit](Pg::Connection& c) -> Core::Task<void> {
    const std::optional<std::vector<std::int64_t>> list = co_await Playlists::lock_index(c, entry.plid);
    if (!list) {
      change = Change::NoPlaylist;
      co_return;
    }
    // A negative limit is raised to 0 before the cast; cast directly, it would become a huge size
    // that no list reaches.
    if (list->size() >= static_cast<std::size_t>(std::max(limit, 0))) {
      change = Change::Full;
      co_return;
    }
    co_await PlaylistVideos::insert(c, entry);
    co_await Playlists::update_video_added(c, entry.index, entry.plid);
  };
  co_await db.transaction(body);
  co_return change;
}

Core::Task<Change> remove(Pg::Pool& db, std::int64_t index, std::string plid) {
  Change change = Change::Done;
  auto body = [index, &plid, &change](Pg::Connection& c) -> Core::Task<void> {
    const std::optional<std::vector<std::int64_t>> list = co_await Playlists::lock_index(c, plid);
    if (!list) {
      change = Change::NoPlaylist;
      co_return;
    }
    // This has to come before the writes: update_video_removed lowers the count by one even if the
    // list does not hold the key.
    if (!holds(*list, index)) {
      change = Change::NoEntry;
      co_return;
    }
    co_await PlaylistVideos::delete_(c, index, plid);
    co_await Playlists::update_video_removed(c, index, plid);
  };
  co_await db.transaction(body);
  co_return change;
}

Core::Task<Change> move_before(Pg::Pool& db, std::string plid, std::int64_t index, std::optional<std::int64_t> before) {
  Change change = Change::Done;
  auto body = [&plid, index, &before, &change](Pg::Connection& c) -> Core::Task<void> {
    const std::optional<std::vector<std::int64_t>> list = co_await Playlists::lock_index(c, plid);
    if (!list) {
      change = Change::NoPlaylist;
      co_return;
    }
    // moved() would treat an absent `before` as a move to the end and would add an absent `index`,
    // so both are ruled out here.
    if (!holds(*list, index) || (before && !holds(*list, *before))) {
      change = Change::NoEntry;
      co_return;
    }
    // Only the list is written; the entry rows carry no position of their own, and listings sort
    // by this list.
    co_await Playlists::update_index(c, moved(*list, index, before), plid);
  };
  co_await db.transaction(body);
  co_return change;
}

Core::Task<void> delete_playlist(Pg::Pool& db, std::string plid) {
  auto body = [&plid](Pg::Connection& c) -> Core::Task<void> {
    // Locked first, so an entry added meanwhile waits and then finds no playlist.
    co_await Playlists::lock_index(c, plid);
    // The entries go first, since the playlist row cannot be deleted while they refer to it. For
    // an unknown plid both deletes match no row.
    co_await PlaylistVideos::delete_by_playlist(c, plid);
    co_await Playlists::delete_(c, plid);
  };
  co_await db.transaction(body);
}

}  // namespace Pavona::Database::PlaylistEntries
