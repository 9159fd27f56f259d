#pragma once
// A signed-in visitor for the page suites: an account with `watched` as its history and a
// session `session` of it, written into the server's database at `database_url` (whose tables
// exist).
#include <string>
#include <vector>

#include "server/base/pg/pool.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/support/run.hpp"

namespace PageTest {

inline void seed_signed_in_user(const std::string& database_url, const std::string& email, const std::string& session,
                                std::vector<std::string> watched = {}) {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(database_url);
    Pavona::User user;
    user.email = email;
    user.token = std::string(44, 't');
    user.watched = std::move(watched);
    co_await Pavona::Database::Users::insert(pool, user);
    co_await Pavona::Database::SessionIDs::insert(pool, session, email);
  });
}

}  // namespace PageTest
