#pragma once
// The server makes no tables of its own unless told to check them: suites that need them make
// them with the migrator on the server's database.
#include <sstream>

#include "server/database/migrations.hpp"
#include "server/database/migrator.hpp"
#include "server/pg/pool.hpp"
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

}  // namespace ApiTest
