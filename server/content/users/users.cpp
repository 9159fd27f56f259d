/*
 * Holds the SQL for `users` and the functions that run it: look-ups by e-mail, session or token,
 * counts, and changes to one account. A change made through the pool runs inside
 * AccountChanges::changing under the account's e-mail, while the overloads on a Connection run the
 * bare statement. Adding to or removing from a list is worked out inside one UPDATE over the
 * stored row, so concurrent changes build on each other; the update_ functions replace the whole
 * value instead.
 */
#include "server/content/users/users.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/database/command.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/history_merge.hpp"
#include "server/content/users/user_fields.hpp"

#include <algorithm>

namespace Pavona::Database::Users {

namespace {

constexpr std::string_view kSelectByEmail = "  SELECT * FROM users\n  WHERE email = $1";
// The session's e-mail comes last, after the account's columns, for a session whose account is gone.
constexpr std::string_view kSelectBySession =
    "  SELECT u.*, s.email FROM session_ids s\n  LEFT JOIN users u ON u.email = s.email\n  WHERE s.id = $1";
constexpr std::string_view kSelectByToken = "  SELECT * FROM users\n  WHERE token = $1";
constexpr std::string_view kCountAll = "  SELECT count(*) FROM users";
// Activity is judged by `updated` alone. In these statements it is set at insertion and when
// notifications are cleared or removed as a list, so watching a video does not make an account
// count as active.
constexpr std::string_view kCountActiveHalfyear =
    "  SELECT count(*) FROM users\n  WHERE CURRENT_TIMESTAMP - updated < '6 months'";
constexpr std::string_view kCountActiveMonth =
    "  SELECT count(*) FROM users\n  WHERE CURRENT_TIMESTAMP - updated < '1 month'";
// The placeholders rely on the column order of `users`.
constexpr std::string_view kInsert = "  INSERT INTO users\n  VALUES (($1),($2),($3),($4),($5),($6),($7),($8),($9))";
constexpr std::string_view kUpdatePreferences = "  UPDATE users\n  SET preferences = $1\n  WHERE email = $2";
constexpr std::string_view kUpdatePassword = "  UPDATE users\n  SET password = $1\n  WHERE email = $2";
constexpr std::string_view kSelectNotifications = "  SELECT notifications\n  FROM users\n  WHERE email = $1";
// Leaves `updated` as it is, unlike the statement for a list of ids below. array_remove takes out
// every occurrence and changes nothing when the id is absent.
constexpr std::string_view kRemoveNotification =
    "  UPDATE users\n  SET notifications = array_remove(notifications, $1)\n  WHERE email = $2";
// Keeps the order of the ids that stay.
constexpr std::string_view kRemoveNotifications =
    "  UPDATE users\n"
    "  SET notifications = ARRAY(SELECT id FROM unnest(notifications) WITH ORDINALITY AS n(id, place)\n"
    "                            WHERE NOT (id = ANY($1)) ORDER BY place),\n"
    "      updated = now()\n"
    "  WHERE email = $2";
constexpr std::string_view kClearNotifications =
    "  UPDATE users\n  SET notifications = '{}', updated = now()\n  WHERE email = $1";
// The history keeps its newest kWatchHistoryLimit entries ($3), the newest last.
constexpr std::string_view kMarkWatched =
    "  UPDATE users\n"
    "  SET watched = (SELECT m[greatest(cardinality(m) - $3 + 1, 1):]\n"
    "                 FROM (SELECT array_append(array_remove(watched, $1), $1) AS m) AS marked)\n"
    "  WHERE email = $2";
constexpr std::string_view kMarkUnwatched =
    "  UPDATE users\n  SET watched = array_remove(watched, $1)\n  WHERE email = $2";
constexpr std::string_view kClearWatchHistory = "  UPDATE users\n  SET watched = '{}'\n  WHERE email = $1";
// Stores $1 as given. The limit is applied beforehand, in update_watch_history.
constexpr std::string_view kUpdateWatchHistory = "  UPDATE users\n  SET watched = $1\n  WHERE email = $2";
// Appends the ids of $1 the history lacks, in their order, and keeps the newest $3; the list
// as stored at that moment is the one appended to, so nothing marked meanwhile is lost.
constexpr std::string_view kAppendWatchHistory =
    "  UPDATE users\n"
    "  SET watched = (SELECT m[greatest(cardinality(m) - $3 + 1, 1):]\n"
    "                 FROM (SELECT coalesce(watched, '{}') ||\n"
    "                              ARRAY(SELECT id FROM unnest($1::text[]) WITH ORDINALITY AS n(id, place)\n"
    "                                    WHERE NOT (id = ANY(coalesce(watched, '{}'))) ORDER BY place) AS m)\n"
    "                      AS merged)\n"
    "  WHERE email = $2\n"
    "  RETURNING watched";
// Appends $1 in its order, an id the history holds already moving to its new place, and keeps
// the newest $3; over the list as stored at that moment, as above.
constexpr std::string_view kMoveToWatchHistory =
    "  UPDATE users\n"
    "  SET watched = (SELECT m[greatest(cardinality(m) - $3 + 1, 1):]\n"
    "                 FROM (SELECT ARRAY(SELECT id FROM unnest(coalesce(watched, '{}')) WITH ORDINALITY AS w(id, "
    "place)\n"
    "                                    WHERE NOT (id = ANY($1::text[])) ORDER BY place) || $1::text[] AS m)\n"
    "                      AS merged)\n"
    "  WHERE email = $2";
// Replaces the stored list outright, so the caller must pass every channel that is to stay.
constexpr std::string_view kUpdateSubscriptions =
    "  UPDATE users\n  SET feed_needs_update = true, subscriptions = $1\n  WHERE email = $2";
// The same for subscriptions, unbounded: what was subscribed or unsubscribed meanwhile stays so.
constexpr std::string_view kAppendSubscriptions =
    "  UPDATE users\n"
    "  SET feed_needs_update = true,\n"
    "      subscriptions = coalesce(subscriptions, '{}') ||\n"
    "          ARRAY(SELECT id FROM unnest($1::text[]) WITH ORDINALITY AS n(id, place)\n"
    "                WHERE NOT (id = ANY(coalesce(subscriptions, '{}'))) ORDER BY place)\n"
    "  WHERE email = $2\n"
    "  RETURNING subscriptions";
// One statement decides and appends, so two subscriptions to one channel at once store it once.
constexpr std::string_view kSubscribeChannel =
    "  UPDATE users\n  SET feed_needs_update = true,\n"
    "      subscriptions = array_append(subscriptions,$1)\n"
    "  WHERE email = $2 AND NOT ($1 = ANY(coalesce(subscriptions, '{}')))";
// Matches on the e-mail alone, so the feed is marked for an update even when the channel was not
// in the list.
constexpr std::string_view kUnsubscribeChannel =
    "  UPDATE users\n  SET feed_needs_update = true,\n"
    "      subscriptions = array_remove(subscriptions, $1)\n  WHERE email = $2";
// The asterisk spells out PostgreSQL's default of including tables that inherit from this one. It
// does not select columns.
constexpr std::string_view kDelete = "  DELETE FROM users *\n  WHERE email = $1";

// Awaits a query that must give exactly one row and returns the list in its first column. An
// UPDATE with RETURNING gives no row when no account has the e-mail, so appending to an unknown
// account throws "no results" here.
Core::Task<std::vector<std::string>> only_list(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  if (result.empty()) throw Pg::Error("no results");
  if (result.size() > 1) throw Pg::Error("more than one row");
  co_return result.row(0).get<std::vector<std::string>>(0);
}

}  // namespace

// The e-mail is compared as passed. Nothing here lower-cases it, so it must already be in the form
// the account was stored under.
Core::Task<std::optional<User>> select(Pg::Pool& db, std::string_view email) {
  return one_or_none_of<User>(db.query(kSelectByEmail, email));
}

Core::Task<User> select_existing(Pg::Pool& db, std::string_view email) {
  return one_of<User>(db.query(kSelectByEmail, email));
}

// Looks the session up by the digest of `sid`, not by `sid` itself. There are three outcomes: no
// such session gives nothing, a session whose account is gone throws Pg::Error, and otherwise the
// account is read from the same row.
Core::Task<std::optional<User>> select_by_session(Pg::Pool& db, std::string_view sid) {
  const Pg::Result result = co_await db.query(kSelectBySession, SessionIDs::digest(sid));
  const std::optional<Pg::Row> row = result.one_or_none();
  if (!row) co_return std::nullopt;
  // The row has two columns named "email", the account's among u.* and the session's at the very
  // end. With nine account columns, columns() is 10 and this index is 9, which is also the number
  // of account columns before it.
  const int session_email = result.columns() - 1;
  row->get<std::string>(session_email);
  // For a session without an account the LEFT JOIN fills the account's columns with NULL. A joined
  // account's e-mail cannot be NULL, because the join matched on it, so NULL here means the
  // account is gone. The test relies on the name finding the account's column, not the session's.
  if (row->is_null(*result.column_index("email"))) throw Pg::Error("no results");
  co_return RowReader<User>(result, session_email).read(0);
}

Core::Task<std::optional<User>> select_by_token(Pg::Pool& db, std::string_view token) {
  return one_or_none_of<User>(db.query(kSelectByToken, token));
}

// count(*) gives one bigint row even for an empty table, so the counts need no case for a missing
// row.
Core::Task<std::int64_t> count_all(Pg::Pool& db) { return only_bigint(db.query(kCountAll)); }

Core::Task<std::int64_t> count_active_halfyear(Pg::Pool& db) { return only_bigint(db.query(kCountActiveHalfyear)); }

Core::Task<std::int64_t> count_active_month(Pg::Pool& db) { return only_bigint(db.query(kCountActiveMonth)); }

namespace {

// A template, so that the pool and the connection share one list of arguments.
template <class Db>
Core::Task<void> insert_into(Db& db, const User& user) {
  // The arguments must follow $1 to $9, and so the table's column order. Notifications and
  // subscriptions have the same type, so swapping them would raise no error and store each under
  // the other's column.
  return completed(db.exec(kInsert, user.updated, user.notifications, user.subscriptions, user.email,
                           user.preferences.to_json(), user.password, user.token, user.watched,
                           user.feed_needs_update));
}

}  // namespace

Core::Task<void> insert(Pg::Pool& db, const User& user) {
  return AccountChanges::changing(user.email, insert_into(db, user));
}

// Inside a transaction: its caller reports the change once it committed.
Core::Task<void> insert(Pg::Connection& db, const User& user) { return insert_into(db, user); }

// Stores the preferences as JSON text, the form read_preferences parses when the account is read
// again.
Core::Task<void> update_preferences(Pg::Pool& db, const Pavona::Users::Preferences& preferences,
                                    std::string_view email) {
  return AccountChanges::changing(std::string(email),
                                  completed(db.exec(kUpdatePreferences, preferences.to_json(), email)));
}

// Takes the finished bcrypt text. Nothing is hashed here, so a plain password passed in would be
// stored as it is.
Core::Task<void> update_password(Pg::Pool& db, std::string_view bcrypt_text, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kUpdatePassword, bcrypt_text, email)));
}

Core::Task<std::vector<std::string>> select_notifications(Pg::Pool& db, std::string_view email) {
  return only_list(db.query(kSelectNotifications, email));
}

Core::Task<void> remove_notification(Pg::Pool& db, std::string_view video_id, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kRemoveNotification, video_id, email)));
}

// Removing {b,d} from {a,b,c,d} leaves {a,c}, and ids that are not in the list are ignored. An
// empty `video_ids` removes nothing but still sets `updated`.
Core::Task<void> remove_notifications(Pg::Pool& db, const std::vector<std::string>& video_ids, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kRemoveNotifications, video_ids, email)));
}

Core::Task<void> clear_notifications(Pg::Pool& db, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kClearNotifications, email)));
}

// The id is removed and then appended, so it is held once and stands last. With a limit of 3,
// marking a in {a,b,c} gives {b,c,a}. Marking d in {a,b,c} gives four entries, the slice starts at
// 4 - 3 + 1 = 2, and {b,c,d} stays. greatest keeps the start at 1 for a shorter list. A NULL
// history becomes {d}, as array_append takes NULL for an empty array.
Core::Task<void> mark_watched(Pg::Pool& db, std::string_view video_id, std::string_view email) {
  return AccountChanges::changing(
      std::string(email),
      completed(db.exec(kMarkWatched, video_id, email, static_cast<std::int64_t>(kWatchHistoryLimit))));
}

Core::Task<void> mark_unwatched(Pg::Pool& db, std::string_view video_id, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kMarkUnwatched, video_id, email)));
}

Core::Task<void> clear_watch_history(Pg::Pool& db, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kClearWatchHistory, email)));
}

// A list over the limit loses its oldest entries, which stand first: two too many means the first
// two are dropped.
Core::Task<void> update_watch_history(Pg::Pool& db, const std::vector<std::string>& watched, std::string_view email) {
  if (watched.size() <= kWatchHistoryLimit)
    return AccountChanges::changing(std::string(email), completed(db.exec(kUpdateWatchHistory, watched, email)));
  // The size test above guarantees that this iterator does not fall before begin().
  const std::vector<std::string> newest(watched.end() - static_cast<std::ptrdiff_t>(kWatchHistoryLimit), watched.end());
  return AccountChanges::changing(std::string(email), completed(db.exec(kUpdateWatchHistory, newest, email)));
}

// Ids already in the history keep their place: {a,b} with {b,c} appended gives {a,b,c}, or {b,c}
// under a limit of 2. Given ids are compared with the stored list, not with one another. Returns
// the list as stored after the change.
Core::Task<std::vector<std::string>> append_watch_history(Pg::Pool& db, const std::vector<std::string>& video_ids,
                                                          std::string_view email) {
  return AccountChanges::changing(
      std::string(email),
      only_list(db.query(kAppendWatchHistory, video_ids, email, static_cast<std::int64_t>(kWatchHistoryLimit))));
}

// Differs from append_watch_history in that a known id moves to the end: {a,b,c} with {b,d} gives
// {a,c,b,d}, and {c,b,d} under a limit of 3.
Core::Task<void> move_to_watch_history(Pg::Pool& db, const std::vector<std::string>& video_ids,
                                       std::string_view email) {
  // Ids beyond the limit need not be sent. With a limit of 3 and five ids, the last three fill the
  // history by themselves, which is also what the statement would have kept.
  const std::size_t kept = std::min(video_ids.size(), kWatchHistoryLimit);
  const std::vector<std::string> newest(video_ids.end() - static_cast<std::ptrdiff_t>(kept), video_ids.end());
  return AccountChanges::changing(
      std::string(email),
      completed(db.exec(kMoveToWatchHistory, newest, email, static_cast<std::int64_t>(kWatchHistoryLimit))));
}

// The coalesce calls matter for a NULL list: comparing with ANY over NULL gives NULL, the WHERE
// would let no id through, and NULL joined with the empty result would stay NULL. Returns the
// whole stored list, not just the added ids.
Core::Task<std::vector<std::string>> append_subscriptions(Pg::Pool& db, const std::vector<std::string>& ucids,
                                                          std::string_view email) {
  return AccountChanges::changing(std::string(email), only_list(db.query(kAppendSubscriptions, ucids, email)));
}

Core::Task<void> update_subscriptions(Pg::Pool& db, const std::vector<std::string>& subscriptions,
                                      std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kUpdateSubscriptions, subscriptions, email)));
}

// For a channel already subscribed the WHERE matches no row, so the feed is not marked either.
// Without its coalesce, a NULL list would make the condition NULL and the first subscription would
// never be stored.
Core::Task<void> subscribe_channel(Pg::Pool& db, std::string_view ucid, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kSubscribeChannel, ucid, email)));
}

Core::Task<void> unsubscribe_channel(Pg::Pool& db, std::string_view ucid, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kUnsubscribeChannel, ucid, email)));
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kDelete, email)));
}

// For use inside a transaction, like the insert on a connection: AccountChanges is not told here,
// since the deletion may still be rolled back.
Core::Task<void> delete_(Pg::Connection& db, std::string_view email) { return completed(db.exec(kDelete, email)); }

}  // namespace Pavona::Database::Users
