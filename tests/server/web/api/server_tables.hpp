#pragma once
// The server makes no tables of its own unless told to check them: suites that need them make
// them with the migrator on the server's database.
#include <sstream>
#include <string>
#include <vector>

#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/run.hpp"

namespace ApiTest {

inline void make_tables(StartupTest::ReadyServer& server) {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    co_await migrator.migrate();
  });
}

// Stores an account of `email` on the server's database with the sessions `sessions`.
inline void add_account(StartupTest::ReadyServer& server, const std::string& email,
                        const std::vector<std::string>& sessions = {}) {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
    Pavona::User user;
    user.email = email;
    user.token = std::string(44, 't');
    co_await Pavona::Database::Users::insert(pool, user);
    for (const std::string& session : sessions) co_await Pavona::Database::SessionIDs::insert(pool, session, email);
  });
}

}  // namespace ApiTest
