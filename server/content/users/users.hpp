#pragma once
// Statements on `users`, one statement each. Rows read as User (user_fields.hpp); a statement
// that PostgreSQL rejects throws Pg::Error, and so does a second account whose e-mail differs
// from another's only in letter case. Statements that change an account do nothing for an
// e-mail that has none.
#include "server/base/core/task.hpp"
#include "server/content/users/user.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
class Connection;
}  // namespace Pavona::Pg

namespace Pavona::Database::Users {

// The account of that e-mail, or nothing; Pg::Error "more than one row" for several.
Core::Task<std::optional<User>> select(Pg::Pool& db, std::string_view email);
// The account of that e-mail; Pg::Error "no results" when there is none.
Core::Task<User> select_existing(Pg::Pool& db, std::string_view email);
// The account signed in by the session `sid` in one statement, or nothing for an unknown
// session; Pg::Error "no results" for a session whose account is gone.
Core::Task<std::optional<User>> select_by_session(Pg::Pool& db, std::string_view sid);
// The account whose feed token is `token`, or nothing.
Core::Task<std::optional<User>> select_by_token(Pg::Pool& db, std::string_view token);

// How many accounts there are, and how many were changed less than six months and less than
// one month ago. The spans are PostgreSQL intervals compared with the time since the change,
// which PostgreSQL does counting a month as 30 days; an account changed exactly that long ago
// is not counted.
Core::Task<std::int64_t> count_all(Pg::Pool& db);
Core::Task<std::int64_t> count_active_halfyear(Pg::Pool& db);
Core::Task<std::int64_t> count_active_month(Pg::Pool& db);

// Stores a new account, every field in column order, the preferences as their JSON text. The
// form over a Pg::Connection runs on that connection (inside its transaction), as do the
// other such forms here; their caller reports the change to Database::AccountChanges once the
// transaction committed, where every other statement here that writes reports its own.
Core::Task<void> insert(Pg::Pool& db, const User& user);
Core::Task<void> insert(Pg::Connection& db, const User& user);

Core::Task<void> update_preferences(Pg::Pool& db, const Pavona::Users::Preferences& preferences,
                                    std::string_view email);
Core::Task<void> update_password(Pg::Pool& db, std::string_view bcrypt_text, std::string_view email);

// The account's notification list; Pg::Error "no results" for an unknown e-mail.
Core::Task<std::vector<std::string>> select_notifications(Pg::Pool& db, std::string_view email);
Core::Task<void> remove_notification(Pg::Pool& db, std::string_view video_id, std::string_view email);
// Takes exactly those ids off the list (every copy of each), keeping the others in their
// order and any that arrived since they were read, and sets `updated` to now.
Core::Task<void> remove_notifications(Pg::Pool& db, const std::vector<std::string>& video_ids, std::string_view email);
// Empties the list and sets `updated` to now.
Core::Task<void> clear_notifications(Pg::Pool& db, std::string_view email);

// The most entries an account's watch history keeps: the statements that add to it drop the
// oldest (the list's front) past this many.
inline constexpr std::size_t kWatchHistoryLimit = 10000;

// Moves `video_id` to the end of the watch history, adding it when absent.
Core::Task<void> mark_watched(Pg::Pool& db, std::string_view video_id, std::string_view email);
Core::Task<void> mark_unwatched(Pg::Pool& db, std::string_view video_id, std::string_view email);
Core::Task<void> clear_watch_history(Pg::Pool& db, std::string_view email);
// Stores the newest kWatchHistoryLimit of `watched` (its end).
Core::Task<void> update_watch_history(Pg::Pool& db, const std::vector<std::string>& watched, std::string_view email);
// Appends the ids the stored history lacks, in their order (`video_ids` holds no repeats), in
// one statement over the list as stored then; returns the list stored. Pg::Error "no results"
// for an unknown e-mail.
Core::Task<std::vector<std::string>> append_watch_history(Pg::Pool& db, const std::vector<std::string>& video_ids,
                                                          std::string_view email);

// These three also mark the account's feed as needing a refresh. subscribe_channel appends
// the id only when the list does not hold it yet (and then changes nothing at all), in the
// one statement, so two requests at once append it once.
Core::Task<void> update_subscriptions(Pg::Pool& db, const std::vector<std::string>& subscriptions,
                                      std::string_view email);
// The same for subscriptions (unbounded), marking the feed for a refresh.
Core::Task<std::vector<std::string>> append_subscriptions(Pg::Pool& db, const std::vector<std::string>& ucids,
                                                          std::string_view email);
Core::Task<void> subscribe_channel(Pg::Pool& db, std::string_view ucid, std::string_view email);
Core::Task<void> unsubscribe_channel(Pg::Pool& db, std::string_view ucid, std::string_view email);

Core::Task<void> delete_(Pg::Pool& db, std::string_view email);
Core::Task<void> delete_(Pg::Connection& db, std::string_view email);

}  // namespace Pavona::Database::Users
