#pragma once
// Changes of a playlist's entries that touch both tables: the entry rows, and the playlist
// row's `index` list, `video_count` and `updated`. Each runs in one transaction, so a failure
// (an existing (index, plid) pair, an unknown playlist, a lost connection) changes neither
// table and its Pg::Error reaches the caller.
//
// The checked forms lock the playlist row (SELECT ... FOR UPDATE) before they look at its
// list, so two requests on one playlist take turns: a length limit holds, and `index` and
// `video_count` agree, however the requests interleave.
#include "server/base/core/task.hpp"
#include "server/base/records/playlist_video.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::PlaylistEntries {

// What a checked change found under the lock.
enum class Change {
  Done,
  NoPlaylist,  // no playlist of that id: nothing changed
  Full,        // the list already held the limit's number of entries: nothing added
  NoEntry,     // a key named is not in the list: nothing changed
};

// Stores `entry` (its `index` chosen by the caller) and appends it to playlist entry.plid.
Core::Task<void> add(Pg::Pool& db, PlaylistVideo entry);
// The same, unless the list already holds `limit` keys or more (Full; a negative limit
// counts as 0).
Core::Task<Change> add(Pg::Pool& db, PlaylistVideo entry, std::int32_t limit);
// Removes the entry `index` of playlist `plid` and every occurrence of it from the list;
// NoEntry when the list does not hold it.
Core::Task<Change> remove(Pg::Pool& db, std::int64_t index, std::string plid);
// Moves the key `index` of playlist `plid` to the place just before the key `before`, or to
// the end without one; the count stays, `updated` becomes now. NoEntry when either key is not
// in the list. Moving a key before itself changes nothing but `updated`.
Core::Task<Change> move_before(Pg::Pool& db, std::string plid, std::int64_t index, std::optional<std::int64_t> before);
// Removes the playlist with its entries.
Core::Task<void> delete_playlist(Pg::Pool& db, std::string plid);

}  // namespace Pavona::Database::PlaylistEntries
