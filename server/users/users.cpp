/*
 * Binds the two statements on the account table to their arguments and hands back tasks; neither
 * function is itself a coroutine.
 */
#include "server/users/users.hpp"

#include "server/pg/pool.hpp"
#include "server/users/user_fields.hpp"

namespace Pavona::Database::Users {

namespace {

constexpr std::string_view kSelectByEmail = "  SELECT * FROM users\n  WHERE email = $1";
// No columns are named, so the nine values must follow the table's column order.
constexpr std::string_view kInsert =
    "  INSERT INTO users\n  VALUES (($1),($2),($3),($4),($5),($6),($7),($8),($9))";

// Owns the statement's task while awaiting it and drops the resulting number.
Core::Task<void> done(Core::Task<std::uint64_t> statement) { co_await std::move(statement); }

}  // namespace

Core::Task<std::optional<User>> select(Pg::Pool& db, std::string_view email) {
  return one_or_none_of<User>(db.query(kSelectByEmail, email));
}

Core::Task<void> insert(Pg::Pool& db, const User& user) {
  return done(db.exec(kInsert, user.updated, user.notifications, user.subscriptions, user.email,
                      user.preferences, user.password, user.token, user.watched, user.feed_needs_update));
}

}  // namespace Pavona::Database::Users
