#pragma once
// Base of the tests over PostgreSQL: each test gets a fresh database of its own, and
// `schema_pool` opens a pool over it holding the server's schema.
#include "server/base/core/task.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/records/time.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "tests/support/pg/test_database.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace DatabaseTests {

namespace Pg = Pavona::Pg;
using Pavona::Core::Task;

// Microseconds, as PostgreSQL keeps times.
inline Pavona::Time utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second) +
         microseconds(microsecond);
}

// A list of texts. g++ 12 does not compile a braced list of std::string inside a coroutine
// ("array used as initializer"), so coroutine bodies build their lists here.
template <class... Texts>
std::vector<std::string> strings(const Texts&... texts) {
  return std::vector<std::string>{std::string(texts)...};
}

class DatabaseTest : public ::testing::Test {
 protected:
  Task<Pg::Pool> open_pool(std::string_view query = {}) {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url(query));
    co_return pool;
  }

  Task<Pg::Pool> schema_pool(std::string_view query = {}) {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url(query));
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    co_await migrator.migrate();
    co_return pool;
  }

  TestSupport::TestDatabase database_;
};

}  // namespace DatabaseTests
