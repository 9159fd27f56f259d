#include "server/base/pg/connection.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "tests/server/base/pg/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using Pavona::Core::Task;
namespace Core = Pavona::Core;
namespace Pg = Pavona::Pg;

namespace {

class ConnectionDeadline : public PgTests::DatabaseTest {};

}  // namespace

// The connection watches its statements' deadlines with one timer that outlives each
// statement: a statement that runs past the deadline of the one before it is not cut short,
// and one that runs past its own still is.
TEST_F(ConnectionDeadline, EachStatementEndsAtItsOwnDeadline) {
  Pg::ConnectionSettings limited = settings();
  limited.query_timeout = 1s;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(limited);
    co_await conn->exec("SELECT pg_sleep(0.6)");
    co_await conn->exec("SELECT pg_sleep(0.6)");  // spans the first statement's deadline
    EXPECT_THROW(co_await conn->exec("SELECT pg_sleep(30)"), Core::TimeoutError);
    Pg::Result r = co_await conn->query("SELECT $1::integer + 1", 41);
    EXPECT_EQ(r.scalar<std::int32_t>(), 42);
  });
}

// A statement past its deadline that ends on its own before the cancel request reaches the
// server: the request, still on its way, must not cancel the next statement instead. The
// blocking pool is kept busy so that the request leaves late.
TEST_F(ConnectionDeadline, LateCancelRequestLeavesTheNextStatementAlone) {
  Pg::ConnectionSettings limited = settings();
  limited.query_timeout = 1s;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(limited);
    auto hold_a_thread = [] { std::this_thread::sleep_for(1550ms); };
    for (int i = 0; i < 2; ++i) Core::spawn(Core::run_blocking(hold_a_thread), "hold a blocking thread");
    EXPECT_THROW(co_await conn->exec("SELECT pg_sleep(1.3)"), Core::TimeoutError);
    EXPECT_FALSE(conn->is_broken());
    co_await conn->exec("SELECT pg_sleep(0.5)");  // would run when the request arrives
    Pg::Result r = co_await conn->query("SELECT $1::integer + 1", 41);
    EXPECT_EQ(r.scalar<std::int32_t>(), 42);
  });
}

// A statement whose coroutine is cancelled ends at once; the connection, left inside it,
// is no longer handed out.
TEST_F(ConnectionDeadline, CancelledStatementLeavesTheConnectionBroken) {
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    const auto start = Core::Clock::now();
    EXPECT_THROW(co_await Core::with_deadline(conn->query("SELECT pg_sleep(30)"), Core::after(100ms), "outer"),
                 Core::TimeoutError);
    EXPECT_LT(Core::Clock::now() - start, 10s);
    EXPECT_TRUE(conn->is_broken());
    EXPECT_FALSE(conn->is_usable());
  });
}
