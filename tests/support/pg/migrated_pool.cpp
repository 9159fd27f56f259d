/*
 * Opens a pool and migrates its database in one coroutine, then hands the pool over on the heap.
 */
#include "tests/support/pg/migrated_pool.hpp"

#include <sstream>
#include <utility>

#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "tests/support/run.hpp"

namespace TestSupport {

std::unique_ptr<Pavona::Pg::Pool> migrated_pool(const std::string& url) {
  // Capturing url by reference holds because run() finishes the coroutine before this call
  // returns.
  return std::make_unique<Pavona::Pg::Pool>(run([&url]() -> Pavona::Core::Task<Pavona::Pg::Pool> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
    // Takes the migrator's output, which is then dropped.
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    co_await migrator.migrate();
    co_return pool;
  }));
}

}  // namespace TestSupport
