#pragma once
// Changes of a playlist's entries that touch both tables: the entry rows, and the playlist
// row's `index` list, `video_count` and `updated`. Each runs in one transaction, so a failure
// (an existing (index, plid) pair, an unknown playlist, a lost connection) changes neither
// table and its Pg::Error reaches the caller.
#include "server/core/task.hpp"
#include "server/records/playlist_video.hpp"

#include <cstdint>
#include <string>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::PlaylistEntries {

// Stores `entry` (its `index` chosen by the caller) and appends it to playlist entry.plid.
Core::Task<void> add(Pg::Pool& db, PlaylistVideo entry);
// Removes the entry `index` of playlist `plid` and every occurrence of it from the list.
Core::Task<void> remove(Pg::Pool& db, std::int64_t index, std::string plid);
// Removes the playlist with its entries.
Core::Task<void> delete_playlist(Pg::Pool& db, std::string plid);

}  // namespace Pavona::Database::PlaylistEntries
