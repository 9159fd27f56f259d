/*
 * Reads and writes entry rows with fixed SQL texts, passing the query's task on to a helper that
 * awaits it and converts the result. Order is not stored in the rows: the listing functions take
 * the playlist's index list as a parameter and let PostgreSQL sort by it. The overloads for a pool
 * and for a connection share the same statements, so they differ only in where these run.
 */
#include "server/content/database/playlist_videos.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/command.hpp"
#include "server/content/database/record_fields.hpp"

namespace Pavona::Database::PlaylistVideos {

namespace {

// array_position gives the place of a row's index in $2, so with $2 = {30, 10, 20} the rows come
// out as 30, 10, 20. An index missing from $2 yields NULL, which PostgreSQL sorts last in
// ascending order. LIMIT and OFFSET apply after the sort.
constexpr std::string_view kSelect =
    "  SELECT * FROM playlist_videos\n  WHERE plid = $1\n  ORDER BY array_position($2, index)\n"
    "  LIMIT $3\n  OFFSET $4";
constexpr std::string_view kSelectIds =
    "  SELECT id FROM playlist_videos\n  WHERE plid = $1\n  ORDER BY array_position($2, index)\n"
    "  LIMIT $3";
constexpr std::string_view kSelectFirstId =
    "  SELECT id FROM playlist_videos\n  WHERE plid = $1\n  ORDER BY array_position($2, index)\n"
    "  LIMIT 1";
// A video may be in the playlist more than once; with no ORDER BY, which of its entries is
// returned is not fixed.
constexpr std::string_view kSelectIndex =
    "  SELECT index FROM playlist_videos\n  WHERE plid = $1 AND id = $2\n  LIMIT 1";
// No column names are given, so the values are matched to the table's columns by position, and the
// argument order in insert_on must follow the table.
constexpr std::string_view kInsert =
    "INSERT INTO playlist_videos VALUES (($1),($2),($3),($4),($5),($6),($7),($8),($9))";
// Needs both keys to match; a pair that matches no row deletes nothing and is not an error.
constexpr std::string_view kDelete = "  DELETE FROM playlist_videos *\n  WHERE index = $1 AND plid = $2";
constexpr std::string_view kDeleteByPlaylist = "  DELETE FROM playlist_videos *\n  WHERE plid = $1";

// Reads column 0 by position, so it suits statements whose first column is the text id.
Core::Task<std::vector<std::string>> ids(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(result.size()));
  for (Pg::Row row : result) out.push_back(row.get<std::string>(0));
  co_return out;
}

// A template over the database handle, so that the pool and connection overloads share one list of
// arguments.
template <class Db>
Core::Task<void> insert_on(Db& db, const PlaylistVideo& v) {
  return completed(
      db.exec(kInsert, v.title, v.id, v.author, v.ucid, v.length_seconds, v.published, v.plid, v.index, v.live_now));
}

}  // namespace

Core::Task<std::vector<PlaylistVideo>> select(Pg::Pool& db, std::string_view plid,
                                              const std::vector<std::int64_t>& index, std::int32_t limit,
                                              std::int32_t offset) {
  return all_of<PlaylistVideo>(db.query(kSelect, plid, index, limit, offset));
}

Core::Task<std::vector<std::string>> select_ids(Pg::Pool& db, std::string_view plid,
                                                const std::vector<std::int64_t>& index, std::int32_t limit) {
  return ids(db.query(kSelectIds, plid, index, limit));
}

Core::Task<std::optional<std::string>> select_first_id(Pg::Pool& db, std::string_view plid,
                                                       const std::vector<std::int64_t>& index) {
  return text_or_none(db.query(kSelectFirstId, plid, index));
}

Core::Task<std::optional<std::int64_t>> select_index(Pg::Pool& db, std::string_view plid, std::string_view id) {
  return bigint_or_none(db.query(kSelectIndex, plid, id));
}

Core::Task<void> insert(Pg::Pool& db, const PlaylistVideo& video) { return insert_on(db, video); }
Core::Task<void> insert(Pg::Connection& db, const PlaylistVideo& video) { return insert_on(db, video); }

Core::Task<void> delete_(Pg::Pool& db, std::int64_t index, std::string_view plid) {
  return completed(db.exec(kDelete, index, plid));
}

// PlaylistEntries::remove uses this form so that the deletion commits together with the change of
// the playlist row.
Core::Task<void> delete_(Pg::Connection& db, std::int64_t index, std::string_view plid) {
  return completed(db.exec(kDelete, index, plid));
}

Core::Task<void> delete_by_playlist(Pg::Pool& db, std::string_view plid) {
  return completed(db.exec(kDeleteByPlaylist, plid));
}

Core::Task<void> delete_by_playlist(Pg::Connection& db, std::string_view plid) {
  return completed(db.exec(kDeleteByPlaylist, plid));
}

}  // namespace Pavona::Database::PlaylistVideos
