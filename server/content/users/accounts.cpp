#include "server/content/users/accounts.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/password.hpp"
#include "server/content/users/user_id.hpp"
#include "server/content/users/users.hpp"

namespace Pavona::Users {

Core::Task<void> register_account(Pg::Pool& db, User user, std::string sid) {
  // The view's name and query hold hexadecimal digits of the id's digest, never the id itself.
  const std::string create_view =
      "CREATE MATERIALIZED VIEW IF NOT EXISTS " + feed_view_name(user.email) + " AS " + feed_view_query(user.email);
  const std::string index_view = feed_view_index(user.email);
  auto body = [&](Pg::Connection& connection) -> Core::Task<void> {
    co_await Database::Users::insert(connection, user);
    co_await Database::SessionIDs::insert(connection, sid, user.email);
    co_await connection.exec(create_view);
    co_await connection.exec(index_view);
  };
  const Database::AccountChanges::Change change(user.email);
  co_await db.transaction(body);
}

Core::Task<void> delete_account(Pg::Pool& db, std::string email) {
  const std::string drop_view = "DROP MATERIALIZED VIEW IF EXISTS " + feed_view_name(email);
  const std::string drop_legacy_view = "DROP MATERIALIZED VIEW IF EXISTS " + legacy_feed_view_name(email);
  auto body = [&](Pg::Connection& connection) -> Core::Task<void> {
    co_await Database::Users::delete_(connection, email);
    co_await Database::SessionIDs::delete_by_email(connection, email);
    co_await connection.exec(drop_view);
    co_await connection.exec(drop_legacy_view);
  };
  const Database::AccountChanges::Change change(email);
  co_await db.transaction(body);
}

Core::Task<bool> account_password_matches(std::string_view password, const std::optional<std::string>& bcrypt_text) {
  // A bcrypt text of the accounts' cost that no password the form takes was made from: an
  // account without a password costs the same check as one with, so the time of the answer
  // tells neither apart.
  static constexpr std::string_view kDecoy = "$2a$10$xfwwKLtP7cwPpfsHsEKsMeRcFbYsN4XVDRqmGNeeIpSkfRu8/zmDu";
  const bool usable = bcrypt_text && !bcrypt_text->empty();
  auto check = [password = std::string(counted_password(password)),
                hash = usable ? *bcrypt_text : std::string(kDecoy)] { return password_matches(password, hash); };
  const bool matches = co_await password_queue().run(std::move(check));
  co_return usable&& matches;
}

}  // namespace Pavona::Users
