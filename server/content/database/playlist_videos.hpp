#pragma once
// Statements on `playlist_videos`, the entries of the server's playlists. Listings follow
// the playlist's `index` list as the caller read it; an entry whose index is not in the list
// comes after all others. Rows read as PlaylistVideo (record_fields.hpp); a statement that
// PostgreSQL rejects (an existing (index, plid) pair, an unknown playlist) throws Pg::Error.
//
// Adding and removing entries also changes the playlist row: callers do both through
// PlaylistEntries (playlist_entries.hpp). The forms over a Pg::Connection run on that
// connection (inside its transaction).
#include "server/base/core/task.hpp"
#include "server/base/records/playlist_video.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
class Connection;
}  // namespace Pavona::Pg

namespace Pavona::Database::PlaylistVideos {

// The entries of playlist `plid` in the order of `index`, `offset` skipped, `limit` at most.
Core::Task<std::vector<PlaylistVideo>> select(Pg::Pool& db, std::string_view plid,
                                              const std::vector<std::int64_t>& index, std::int32_t limit,
                                              std::int32_t offset);
// The video ids of the first `limit` entries, in order.
Core::Task<std::vector<std::string>> select_ids(Pg::Pool& db, std::string_view plid,
                                                const std::vector<std::int64_t>& index, std::int32_t limit);
// The video id of the first entry, or nothing for an empty playlist.
Core::Task<std::optional<std::string>> select_first_id(Pg::Pool& db, std::string_view plid,
                                                       const std::vector<std::int64_t>& index);
// The `index` of an entry of video `id` in the playlist, or nothing.
Core::Task<std::optional<std::int64_t>> select_index(Pg::Pool& db, std::string_view plid, std::string_view id);

Core::Task<void> insert(Pg::Pool& db, const PlaylistVideo& video);
Core::Task<void> insert(Pg::Connection& db, const PlaylistVideo& video);
Core::Task<void> delete_(Pg::Pool& db, std::int64_t index, std::string_view plid);
Core::Task<void> delete_(Pg::Connection& db, std::int64_t index, std::string_view plid);
Core::Task<void> delete_by_playlist(Pg::Pool& db, std::string_view plid);
Core::Task<void> delete_by_playlist(Pg::Connection& db, std::string_view plid);

}  // namespace Pavona::Database::PlaylistVideos
