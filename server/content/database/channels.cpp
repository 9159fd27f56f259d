/*
 * Reads and maintains the channel rows. Reads turn rows into records or a single time, while the
 * writes pass through `completed`, which drops the count of changed rows. An update whose id has
 * no row therefore ends like any other, without telling the caller.
 */
#include "server/content/database/channels.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/command.hpp"
#include "server/content/database/record_fields.hpp"

namespace Pavona::Database::Channels {

namespace {

constexpr std::string_view kSelect = "  SELECT * FROM channels\n  WHERE id = $1";
constexpr std::string_view kSelectMany = "  SELECT * FROM channels\n  WHERE id = ANY($1)";
constexpr std::string_view kSelectLatestUpdate = "  SELECT updated FROM channels\n  ORDER BY updated DESC\n  LIMIT 1";
// The values go in by position, without a column list, so $1 to $5 must follow the column order of
// the table. The conflict branch names neither `deleted` nor `subscribed`: a channel marked
// deleted stays so here, and update_author is what clears the mark.
constexpr std::string_view kInsert =
    "INSERT INTO channels VALUES (($1),($2),($3),($4),($5)) "
    "ON CONFLICT (id) DO UPDATE SET author = $2, updated = $3";
constexpr std::string_view kUpdateAuthor =
    "  UPDATE channels\n  SET updated = now(), author = $1, deleted = false\n  WHERE id = $2";
constexpr std::string_view kMarkDeleted = "  UPDATE channels\n  SET updated = now(), deleted = true\n  WHERE id = $1";
constexpr std::string_view kSubscriptionTime = "  UPDATE channels\n  SET subscribed = now()\n  WHERE id = $1";

Core::Task<std::vector<PavonaChannel>> none() { co_return std::vector<PavonaChannel>{}; }

}  // namespace

Core::Task<std::optional<PavonaChannel>> select(Pg::Pool& db, std::string_view id) {
  return one_or_none_of<PavonaChannel>(db.query(kSelect, id));
}

Core::Task<std::vector<PavonaChannel>> select(Pg::Pool& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return none();
  return all_of<PavonaChannel>(db.query(kSelectMany, ids));
}

Core::Task<std::optional<Time>> select_latest_update(Pg::Pool& db) {
  Pg::Result result = co_await db.query(kSelectLatestUpdate);
  // Without this check an empty table would have no row 0 to read.
  if (result.empty()) co_return std::nullopt;
  co_return result.row(0).get<Time>(0);
}

Core::Task<void> insert(Pg::Pool& db, const PavonaChannel& channel) {
  return completed(db.exec(kInsert, channel.id, channel.author, channel.updated, channel.deleted, channel.subscribed));
}

Core::Task<void> update_author(Pg::Pool& db, std::string_view author, std::string_view id) {
  // The author is $1 and the id $2; both are string views, so a swapped pair would still compile.
  return completed(db.exec(kUpdateAuthor, author, id));
}

Core::Task<void> update_mark_deleted(Pg::Pool& db, std::string_view id) { return completed(db.exec(kMarkDeleted, id)); }

Core::Task<void> update_subscription_time(Pg::Pool& db, std::string_view id) {
  return completed(db.exec(kSubscriptionTime, id));
}

}  // namespace Pavona::Database::Channels
