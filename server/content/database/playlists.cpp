/*
 * Reads and writes playlist rows, mostly by passing a query's task to a helper that awaits it and
 * converts the result. Adding or removing a key is computed by PostgreSQL from the row's current
 * list, while update_index stores a list that the caller worked out, which is why it is paired
 * with lock_index in one transaction. insert_within opens a transaction of its own; the functions
 * over a Pg::Connection join the one their caller has open.
 */
#include "server/content/database/playlists.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/command.hpp"
#include "server/content/database/record_fields.hpp"

namespace Pavona::Database::Playlists {

namespace {

constexpr std::string_view kSelect = "  SELECT * FROM playlists\n  WHERE id = $1";
constexpr std::string_view kSelectAll = "  SELECT * FROM playlists\n  WHERE author = $1";
// LIKE 'PV%' is a case-sensitive prefix test. kSelectSaved uses its negation, so no playlist
// appears in both listings.
constexpr std::string_view kSelectCreated =
    "SELECT * FROM playlists\n  WHERE author = $1 AND id LIKE 'PV%'\n  ORDER BY created";
constexpr std::string_view kSelectSaved =
    "SELECT * FROM playlists\n  WHERE author = $1 AND id NOT LIKE 'PV%'\n  ORDER BY created";
// The first entry's id comes last, after the playlist's columns.
constexpr std::string_view kSelectWithFirstEntries =
    "SELECT p.*, (SELECT v.id FROM playlist_videos v WHERE v.plid = p.id\n"
    "             ORDER BY array_position(p.index, v.index) LIMIT 1)\n"
    "  FROM playlists p\n  WHERE p.author = $1\n  ORDER BY p.created";
// id_title_pairs reads these two columns by position, so their order matters.
constexpr std::string_view kSelectUserCreated =
    "SELECT id,title FROM playlists\n  WHERE author = $1 AND id LIKE 'PV%'\n  ORDER BY title";
constexpr std::string_view kCountOwnedBy = "  SELECT count(*) FROM playlists\n  WHERE author = $1";
constexpr std::string_view kExists = "  SELECT id FROM playlists\n  WHERE id = $1";
// The values go to the table's columns by position; the functions that use this text must pass
// their arguments in exactly that order.
constexpr std::string_view kInsert = "INSERT INTO playlists VALUES (($1),($2),($3),($4),($5),($6),($7),($8),($9))";
// Only a clash on `id` is passed over, leaving zero rows inserted; a violation of another
// constraint still raises an error.
constexpr std::string_view kInsertNew =
    "INSERT INTO playlists VALUES (($1),($2),($3),($4),($5),($6),($7),($8),($9))\n  ON CONFLICT (id) DO NOTHING";
// Requests of one author wait for each other here until their transactions end, so a count
// after it sees every playlist inserted before.
constexpr std::string_view kLockAuthor = "  SELECT pg_advisory_xact_lock(hashtextextended($1, 0))";
constexpr std::string_view kUpdate =
    "  UPDATE playlists\n  SET title = $1, privacy = $2, description = $3, updated = $4\n"
    "  WHERE id = $5";
constexpr std::string_view kUpdateDescription = "  UPDATE playlists\n  SET description = $1\n  WHERE id = $2";
// Expressions in SET see the row as it was before the update, hence the + 1: appending 15 to {4,
// 8} stores {4, 8, 15} and a count of 2 + 1 = 3.
constexpr std::string_view kVideoAdded =
    "  UPDATE playlists\n  SET index = array_append(index, $1),\n"
    "      video_count = cardinality(index) + 1,\n      updated = now()\n  WHERE id = $2";
// Here too cardinality sees the old list: removing 8 from {4, 8, 15} stores {4, 15} and 3 - 1 = 2.
// array_remove drops all matches while the count falls by one, so the two agree when the key
// occurs exactly once.
constexpr std::string_view kVideoRemoved =
    "  UPDATE playlists\n  SET index = array_remove(index, $1),\n"
    "      video_count = cardinality(index) - 1,\n      updated = now()\n  WHERE id = $2";
// FOR UPDATE makes other transactions that lock or change this row wait; plain SELECTs still go
// through.
constexpr std::string_view kLockIndex = "  SELECT index FROM playlists\n  WHERE id = $1\n  FOR UPDATE";
// video_count is not touched, so the new list must be as long as the old one.
constexpr std::string_view kUpdateIndex =
    "  UPDATE playlists\n  SET index = $1,\n      updated = now()\n  WHERE id = $2";
constexpr std::string_view kDelete = "  DELETE FROM playlists *\n  WHERE id = $1";

Core::Task<std::vector<std::pair<std::string, std::string>>> id_title_pairs(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(static_cast<std::size_t>(result.size()));
  for (Pg::Row row : result) pairs.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
  co_return pairs;
}

// count(*) without GROUP BY returns exactly one row, holding 0 when nothing matches, so one()
// suits it.
Core::Task<std::int64_t> count(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return result.one().get<std::int64_t>(0);
}

}  // namespace

Core::Task<std::optional<PavonaPlaylist>> select(Pg::Pool& db, std::string_view id) {
  return one_or_none_of<PavonaPlaylist>(db.query(kSelect, id));
}

Core::Task<std::vector<PavonaPlaylist>> select_all(Pg::Pool& db, std::string_view email) {
  return all_of<PavonaPlaylist>(db.query(kSelectAll, email));
}

Core::Task<std::vector<PavonaPlaylist>> select_created(Pg::Pool& db, std::string_view email) {
  return all_of<PavonaPlaylist>(db.query(kSelectCreated, email));
}

Core::Task<std::vector<PavonaPlaylist>> select_saved(Pg::Pool& db, std::string_view email) {
  return all_of<PavonaPlaylist>(db.query(kSelectSaved, email));
}

Core::Task<std::vector<WithFirstEntry>> select_with_first_entries(Pg::Pool& db, std::string_view email) {
  const Pg::Result result = co_await db.query(kSelectWithFirstEntries, email);
  std::vector<WithFirstEntry> playlists;
  if (result.empty()) co_return playlists;
  // The index of the last column is also the number of playlist columns before it: with nine of
  // them, the result has ten columns and `first` is 9.
  const int first = result.columns() - 1;
  const RowReader<PavonaPlaylist> reader(result, first);
  playlists.reserve(static_cast<std::size_t>(result.size()));
  // The subquery yields NULL for a playlist without entries, so first_id is read as an optional.
  for (int row = 0; row < result.size(); ++row)
    playlists.push_back({reader.read(row), result.row(row).get<std::optional<std::string>>(first)});
  co_return playlists;
}

Core::Task<std::vector<std::pair<std::string, std::string>>> select_user_created_playlists(Pg::Pool& db,
                                                                                           std::string_view email) {
  return id_title_pairs(db.query(kSelectUserCreated, email));
}

Core::Task<std::int64_t> count_owned_by(Pg::Pool& db, std::string_view email) {
  return count(db.query(kCountOwnedBy, email));
}

Core::Task<std::optional<std::string>> exists(Pg::Pool& db, std::string_view id) {
  return text_or_none(db.query(kExists, id));
}

Core::Task<void> insert(Pg::Pool& db, const PavonaPlaylist& playlist) {
  return completed(db.exec(kInsert, playlist.title, playlist.id, playlist.author, playlist.description,
                           playlist.video_count, playlist.created, playlist.updated, to_string(playlist.privacy),
                           playlist.index));
}

Core::Task<bool> insert_new(Pg::Pool& db, const PavonaPlaylist& playlist) {
  // The row count tells the outcomes apart: 1 when the playlist was stored, 0 when its id was
  // taken.
  const std::uint64_t rows = co_await db.exec(kInsertNew, playlist.title, playlist.id, playlist.author,
                                              playlist.description, playlist.video_count, playlist.created,
                                              playlist.updated, to_string(playlist.privacy), playlist.index);
  co_return rows == 1;
}

// The lock, the count and the insert must stay in this order in one transaction; counting before
// the lock would let two requests see the same number and both insert. With `most` 3 and three
// playlists stored, 3 >= 3 ends the body with `stored` still false. An id that is already taken
// raises an error here, since kInsert has no conflict clause.
Core::Task<bool> insert_within(Pg::Pool& db, const PavonaPlaylist& playlist, std::int64_t most) {
  bool stored = false;
  auto body = [&](Pg::Connection& connection) -> Core::Task<void> {
    co_await connection.query(kLockAuthor, playlist.author);
    if (co_await count(connection.query(kCountOwnedBy, playlist.author)) >= most) co_return;
    co_await connection.exec(kInsert, playlist.title, playlist.id, playlist.author, playlist.description,
                             playlist.video_count, playlist.created, playlist.updated, to_string(playlist.privacy),
                             playlist.index);
    // Reached only after the insert succeeded; if the insert or the transaction throws, the
    // exception leaves the function and no value is returned.
    stored = true;
  };
  co_await db.transaction(body);
  co_return stored;
}

Core::Task<void> update(Pg::Pool& db, std::string_view id, std::string_view title, PlaylistPrivacy privacy,
                        std::string_view description, Time updated) {
  // The id is the last argument because the statement uses it as $5, although it comes first in
  // the signature.
  return completed(db.exec(kUpdate, title, to_string(privacy), description, updated, id));
}

// Leaves `updated` as it was, unlike update, which writes the time it is given.
Core::Task<void> update_description(Pg::Pool& db, std::string_view description, std::string_view id) {
  return completed(db.exec(kUpdateDescription, description, id));
}

// Runs on the pool, and so outside any transaction the caller has open; the overload below is the
// one to combine with an entry insert.
Core::Task<void> update_video_added(Pg::Pool& db, std::int64_t index, std::string_view id) {
  return completed(db.exec(kVideoAdded, index, id));
}

Core::Task<void> update_video_added(Pg::Connection& db, std::int64_t index, std::string_view id) {
  return completed(db.exec(kVideoAdded, index, id));
}

Core::Task<void> update_video_removed(Pg::Pool& db, std::int64_t index, std::string_view id) {
  return completed(db.exec(kVideoRemoved, index, id));
}

Core::Task<void> update_video_removed(Pg::Connection& db, std::int64_t index, std::string_view id) {
  return completed(db.exec(kVideoRemoved, index, id));
}

Core::Task<std::optional<std::vector<std::int64_t>>> lock_index(Pg::Connection& db, std::string_view id) {
  Pg::Result result = co_await db.query(kLockIndex, id);
  // No row means no playlist, which callers must be able to tell from a playlist with an empty
  // list.
  if (result.size() == 0) co_return std::nullopt;
  // A NULL list is turned into an empty one, so nullopt is left to mean a missing playlist alone.
  co_return result.one().get<std::optional<std::vector<std::int64_t>>>(0).value_or(std::vector<std::int64_t>{});
}

Core::Task<void> update_index(Pg::Connection& db, const std::vector<std::int64_t>& index, std::string_view id) {
  return completed(db.exec(kUpdateIndex, index, id));
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view id) { return completed(db.exec(kDelete, id)); }

// PlaylistEntries::delete_playlist calls this after removing the entries on the same connection,
// so both deletions commit or roll back together.
Core::Task<void> delete_(Pg::Connection& db, std::string_view id) { return completed(db.exec(kDelete, id)); }

}  // namespace Pavona::Database::Playlists
