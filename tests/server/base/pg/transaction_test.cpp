#include "server/base/pg/transaction.hpp"

#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "tests/server/base/pg/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using Pavona::Core::Task;
namespace Core = Pavona::Core;
namespace Pg = Pavona::Pg;

namespace {

class Transaction : public PgTests::DatabaseTest {};

Task<std::int64_t> count_rows(Pg::Pool& pool) {
  Pg::Result r = co_await pool.query("SELECT count(*) FROM items");
  co_return r.scalar<std::int64_t>();
}

}  // namespace

TEST_F(Transaction, BodyRunsOnOneConnectionAndCommits) {
  std::vector<std::int32_t> pids;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=2"));
    co_await pool.exec("CREATE TABLE items (name text)");
    auto body = [&](Pg::Connection& c) -> Task<void> {
      co_await c.exec("INSERT INTO items VALUES ($1)", "a");
      Pg::Result inside = co_await c.query("SELECT pg_backend_pid(), count(*) FROM items");
      pids.push_back(inside.one().get<std::int32_t>(0));
      // Not visible outside the transaction before COMMIT.
      const std::int64_t outside = co_await count_rows(pool);
      EXPECT_EQ(outside, 0);
      co_await c.exec("INSERT INTO items VALUES ($1)", "b");
      Pg::Result again = co_await c.query("SELECT pg_backend_pid()");
      pids.push_back(again.scalar<std::int32_t>());
    };
    co_await pool.transaction(body);
    const std::int64_t committed = co_await count_rows(pool);
    EXPECT_EQ(committed, 2);
  });
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(pids[0], pids[1]);
}

TEST_F(Transaction, ThrowingBodyRollsBackAndTheErrorGoesOn) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=1"));
    co_await pool.exec("CREATE TABLE items (name text)");
    auto failing = [](Pg::Connection& c) -> Task<void> {
      co_await c.exec("INSERT INTO items VALUES ($1)", "a");
      throw std::runtime_error("changed my mind");
    };
    try {
      co_await pool.transaction(failing);
      ADD_FAILURE() << "the error was swallowed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "changed my mind");
    }
    auto bad_sql = [](Pg::Connection& c) -> Task<void> {
      co_await c.exec("INSERT INTO items VALUES ($1)", "b");
      co_await c.exec("INSERT INTO nowhere VALUES (1)");
    };
    EXPECT_THROW(co_await pool.transaction(bad_sql), Pg::Error);
    const std::int64_t rows = co_await count_rows(pool);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(pool.size(), 1u);
  });
}

TEST_F(Transaction, ExplicitCommitAndRollback) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=1"));
    co_await pool.exec("CREATE TABLE items (name text)");
    {
      Pg::Transaction kept = co_await pool.begin();
      co_await kept->exec("INSERT INTO items VALUES ($1)", "kept");
      co_await kept.commit();
    }
    {
      Pg::Transaction undone = co_await pool.begin();
      co_await undone->exec("INSERT INTO items VALUES ($1)", "undone");
      co_await undone.rollback();
    }
    Pg::Result names = co_await pool.query("SELECT name FROM items");
    EXPECT_EQ(names.one().get<std::string>(0), "kept");
  });
}

TEST_F(Transaction, UncommittedTransactionIsRolledBackWhenItDies) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=1"));
    co_await pool.exec("CREATE TABLE items (name text)");
    {
      Pg::Transaction abandoned = co_await pool.begin();
      co_await abandoned->exec("INSERT INTO items VALUES ($1)", "lost");
    }
    // The one connection comes back once its ROLLBACK has run.
    const std::int64_t rows = co_await count_rows(pool);
    EXPECT_EQ(rows, 0);
    auto lease = co_await pool.checkout();
    EXPECT_FALSE(lease->in_transaction());
    EXPECT_EQ(pool.size(), 1u);
  });
}
