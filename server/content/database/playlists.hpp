#pragma once
// Statements on `playlists`: the playlists made on this server (ids beginning with "PV") and
// the platform playlists users saved. Rows read as PavonaPlaylist (record_fields.hpp); a
// statement that PostgreSQL rejects throws Pg::Error.
//
// Changing a playlist's entries takes a statement here and one in PlaylistVideos; callers do
// both through PlaylistEntries (playlist_entries.hpp), which runs them in one transaction.
// The forms over a Pg::Connection run on that connection (inside its transaction).
#include "server/base/core/task.hpp"
#include "server/base/records/pavona_playlist.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Pg {
class Pool;
class Connection;
}  // namespace Pavona::Pg

namespace Pavona::Database::Playlists {

Core::Task<std::optional<PavonaPlaylist>> select(Pg::Pool& db, std::string_view id);
// Every playlist of the user `email`, in the database's order.
Core::Task<std::vector<PavonaPlaylist>> select_all(Pg::Pool& db, std::string_view email);
// The user's own playlists ("PV" ids), oldest first.
Core::Task<std::vector<PavonaPlaylist>> select_created(Pg::Pool& db, std::string_view email);
// The platform playlists the user saved, oldest first.
Core::Task<std::vector<PavonaPlaylist>> select_saved(Pg::Pool& db, std::string_view email);
// Every playlist of the user `email`, oldest first, each with the video id of its first entry
// in the playlist's order (nothing for an empty one), read by one statement.
struct WithFirstEntry {
  PavonaPlaylist playlist;
  std::optional<std::string> first_id;
};
Core::Task<std::vector<WithFirstEntry>> select_with_first_entries(Pg::Pool& db, std::string_view email);
// (id, title) of the user's own playlists, by title.
Core::Task<std::vector<std::pair<std::string, std::string>>> select_user_created_playlists(Pg::Pool& db,
                                                                                           std::string_view email);
// The user's playlists of both kinds.
Core::Task<std::int64_t> count_owned_by(Pg::Pool& db, std::string_view email);
// `id` when such a playlist exists.
Core::Task<std::optional<std::string>> exists(Pg::Pool& db, std::string_view id);

Core::Task<void> insert(Pg::Pool& db, const PavonaPlaylist& playlist);
// The same when no playlist of that id is stored; false, and nothing written, when one is.
Core::Task<bool> insert_new(Pg::Pool& db, const PavonaPlaylist& playlist);
// The same only while its author has fewer than `most` playlists; false, and nothing written,
// otherwise. Inserts of one author at once are taken one after the other, so together they
// never pass `most`.
Core::Task<bool> insert_within(Pg::Pool& db, const PavonaPlaylist& playlist, std::int64_t most);
// Nothing happens for an id that does not exist.
Core::Task<void> update(Pg::Pool& db, std::string_view id, std::string_view title, PlaylistPrivacy privacy,
                        std::string_view description, Time updated);
Core::Task<void> update_description(Pg::Pool& db, std::string_view description, std::string_view id);

// `index` appended to the playlist's index list, the count set to the list's new length,
// updated now.
Core::Task<void> update_video_added(Pg::Pool& db, std::int64_t index, std::string_view id);
Core::Task<void> update_video_added(Pg::Connection& db, std::int64_t index, std::string_view id);
// Every `index` removed from the list, the count set to the old length less one, updated now.
Core::Task<void> update_video_removed(Pg::Pool& db, std::int64_t index, std::string_view id);
Core::Task<void> update_video_removed(Pg::Connection& db, std::int64_t index, std::string_view id);
// The playlist's index list, its row locked until the transaction ends; nothing when there is
// no such playlist.
Core::Task<std::optional<std::vector<std::int64_t>>> lock_index(Pg::Connection& db, std::string_view id);
// The index list replaced by `index` (the same keys in another order), updated now.
Core::Task<void> update_index(Pg::Connection& db, const std::vector<std::int64_t>& index, std::string_view id);
// Fails while entries still refer to the playlist.
Core::Task<void> delete_(Pg::Pool& db, std::string_view id);
Core::Task<void> delete_(Pg::Connection& db, std::string_view id);

}  // namespace Pavona::Database::Playlists
