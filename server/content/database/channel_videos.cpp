/*
 * Writes and reads the cached uploads of channels. An insert is assembled from fixed pieces, so
 * the same ten parameters serve both forms, and PostgreSQL reports through the returned column
 * whether the row was new. The reads hand their pending query to a shared helper that turns rows
 * into records.
 */
#include "server/content/database/channel_videos.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/record_fields.hpp"

#include <utility>

namespace Pavona::Database::ChannelVideos {

namespace {

constexpr std::string_view kInsertHead =
    "INSERT INTO channel_videos VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
    "ON CONFLICT (id) DO UPDATE SET title = $2, published = $3, updated = $4, ucid = $5, "
    "author = $6, length_seconds = $7, live_now = $8, ";
constexpr std::string_view kWithPremiere = "premiere_timestamp = $9, views = $10";
// $9 stays bound through the VALUES list, so a new row gets its premiere time even in this form;
// only an update leaves the column alone.
constexpr std::string_view kWithoutPremiere = "views = $10";
// A freshly inserted row has xmax 0, while the conflict path locks the existing row first and
// leaves a transaction id there.
constexpr std::string_view kReturning = " RETURNING (xmax=0) AS was_insert";

constexpr std::string_view kSelectMany =
    "  SELECT * FROM channel_videos\n  WHERE id = ANY($1)\n  ORDER BY published DESC";
constexpr std::string_view kSelectRecent =
    "  SELECT * FROM channel_videos\n  WHERE ucid = $1 AND published > $2\n"
    "  ORDER BY published DESC\n  LIMIT 15";

// DISTINCT ON keeps the first row of each ucid, so the sort must begin with ucid; published DESC
// then makes that row the newest.
constexpr std::string_view kSelectPopular =
    "  SELECT DISTINCT ON (ucid) *\n  FROM channel_videos\n"
    "  WHERE ucid IN (SELECT channel FROM (SELECT UNNEST(subscriptions) AS channel FROM users) AS d\n"
    "  GROUP BY channel ORDER BY COUNT(channel) DESC LIMIT 40)\n"
    "  ORDER BY ucid, published DESC";

Core::Task<bool> was_insert(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return result.one().get<bool>(0);
}

Core::Task<std::vector<ChannelVideo>> none() { co_return std::vector<ChannelVideo>{}; }

}  // namespace

Core::Task<bool> insert(Pg::Pool& db, const ChannelVideo& video, bool with_premiere_timestamp) {
  std::string sql(kInsertHead);
  sql += with_premiere_timestamp ? kWithPremiere : kWithoutPremiere;
  sql += kReturning;
  return was_insert(db.query(sql, video.id, video.title, video.published, video.updated, video.ucid, video.author,
                             video.length_seconds, video.live_now, video.premiere_timestamp, video.views));
}

Core::Task<std::vector<ChannelVideo>> select(Pg::Pool& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return none();
  return all_of<ChannelVideo>(db.query(kSelectMany, ids));
}

Core::Task<std::vector<ChannelVideo>> select_popular(Pg::Pool& db) {
  return all_of<ChannelVideo>(db.query(kSelectPopular));
}

Core::Task<std::vector<ChannelVideo>> select_recent(Pg::Pool& db, std::string_view ucid, Time since) {
  return all_of<ChannelVideo>(db.query(kSelectRecent, ucid, since));
}

}  // namespace Pavona::Database::ChannelVideos
