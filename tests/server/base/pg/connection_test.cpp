#include "server/base/pg/connection.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "tests/server/base/pg/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace std::chrono_literals;
using Pavona::Core::Task;
using ::testing::HasSubstr;
namespace Core = Pavona::Core;
namespace Pg = Pavona::Pg;

namespace {

class Connection : public PgTests::DatabaseTest {};

struct Ticker {
  int ticks = 0;
  bool stop = false;
  bool stopped = false;
};

Task<void> tick(Ticker& t) {
  while (!t.stop) {
    co_await Core::sleep(5ms);
    ++t.ticks;
  }
  t.stopped = true;
}

}  // namespace

TEST_F(Connection, SqlErrorCarriesTheServersMessageAndState) {
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    try {
      co_await conn->query("SELECT * FROM missing_table WHERE id = $1", "x");
      ADD_FAILURE() << "no error";
    } catch (const Pg::Error& e) {
      EXPECT_STREQ(e.what(), "relation \"missing_table\" does not exist");
      EXPECT_EQ(e.sqlstate(), "42P01");
    }
    co_await conn->exec("CREATE TABLE t (id text UNIQUE)");
    co_await conn->exec("INSERT INTO t VALUES ($1)", "a");
    try {
      co_await conn->exec("INSERT INTO t VALUES ($1)", "a");
      ADD_FAILURE() << "no error";
    } catch (const Pg::Error& e) {
      EXPECT_EQ(e.sqlstate(), "23505");
      EXPECT_THAT(e.detail(), HasSubstr("(id)=(a) already exists"));
    }
    EXPECT_TRUE(conn->is_usable());
  });
}

TEST_F(Connection, CommandsReportTheRowsTheyChanged) {
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    co_await conn->exec("CREATE TABLE t (n integer)");
    const std::uint64_t inserted = co_await conn->exec("INSERT INTO t SELECT generate_series(1, $1)", 5);
    const std::uint64_t updated = co_await conn->exec("UPDATE t SET n = n + 1 WHERE n > $1", 2);
    const std::uint64_t deleted = co_await conn->exec("DELETE FROM t WHERE false");
    EXPECT_EQ(inserted, 5u);
    EXPECT_EQ(updated, 3u);
    EXPECT_EQ(deleted, 0u);
  });
}

TEST_F(Connection, ScriptRunsSeveralStatementsAndStopsAtAFailure) {
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    co_await conn->execute_script("CREATE TABLE a (x integer);\nINSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2);");
    EXPECT_THROW(co_await conn->execute_script("INSERT INTO a VALUES (3); SELECT nope;"), Pg::Error);
    Pg::Result count = co_await conn->query("SELECT count(*) FROM a");
    EXPECT_EQ(count.scalar<std::int64_t>(), 2);  // the failed script ran as one transaction
  });
}

TEST_F(Connection, SlowStatementLeavesTheLoopFree) {
  Ticker ticker;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    Core::spawn(tick(ticker), "ticker");
    co_await conn->query("SELECT pg_sleep(0.3)");
    ticker.stop = true;
    while (!ticker.stopped) co_await Core::sleep(1ms);
  });
  EXPECT_GE(ticker.ticks, 5) << "the loop stood still while the statement ran";
}

TEST_F(Connection, TimedOutStatementIsCancelledAndTheConnectionKept) {
  Pg::ConnectionSettings quick = settings();
  quick.query_timeout = 100ms;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(quick);
    EXPECT_THROW(co_await conn->query("SELECT pg_sleep(30)"), Core::TimeoutError);
    EXPECT_TRUE(conn->is_usable());
    Pg::Result r = co_await conn->query("SELECT $1::integer + 1", 41);
    EXPECT_EQ(r.scalar<std::int32_t>(), 42);
  });
}

TEST_F(Connection, PreparedStatementsFollowATableChange) {
  Pg::ConnectionSettings prepared = settings();
  prepared.prepared_statements = true;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(prepared);
    co_await conn->exec("CREATE TABLE t (a integer)");
    co_await conn->exec("INSERT INTO t VALUES ($1)", 1);
    Pg::Result before = co_await conn->query("SELECT * FROM t LIMIT $1", 1);
    co_await conn->exec("ALTER TABLE t ADD COLUMN b text");
    Pg::Result after = co_await conn->query("SELECT * FROM t LIMIT $1", 1);
    EXPECT_EQ(before.columns(), 1);
    EXPECT_EQ(after.columns(), 2);
    Pg::Result used =
        co_await conn->query("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE 'SELECT * FROM t%'");
    EXPECT_GE(used.scalar<std::int64_t>(), 1);
  });
}

TEST_F(Connection, LargeResultsAndParametersGetThrough) {
  const std::string big(8 << 20, 'x');
  std::size_t echoed = 0;
  std::int64_t rows = 0;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    Pg::Result echo = co_await conn->query("SELECT $1::text", big);
    echoed = echo.scalar<std::string>().size();
    Pg::Result many = co_await conn->query("SELECT g, md5(g::text) FROM generate_series(1, 200000) g");
    rows = many.size();
  });
  EXPECT_EQ(echoed, big.size());
  EXPECT_EQ(rows, 200000);
}

namespace {

struct SecretCase {
  std::string url;      // "{port}": the test cluster's port
  std::string message;  // how what() of the ConnectionError starts ("{port}" as above)
  std::string secret;   // nowhere in it
};

void PrintTo(const SecretCase& c, std::ostream* out) { *out << c.url; }

class ConnectionSecrets : public ::testing::TestWithParam<SecretCase> {};

std::string with_port(std::string text) {
  const std::string port = std::to_string(TestSupport::pg_cluster().port());
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
  return text;
}

}  // namespace

// A password written without percent-encoding is cut by libpq into the host, port or
// database it then names; the server's own answers name the database.
TEST_P(ConnectionSecrets, StayOutOfTheReasonsAConnectionFails) {
  std::string message;
  TestSupport::run([&]() -> Task<void> {
    Pg::ConnectionSettings settings{.conninfo = with_port(GetParam().url)};
    try {
      auto conn = co_await Pg::Connection::open(std::move(settings));
      ADD_FAILURE() << "connected";
    } catch (const Pg::ConnectionError& e) {
      message = e.what();
    }
  });
  EXPECT_TRUE(message.starts_with(with_port(GetParam().message))) << message;
  EXPECT_EQ(message.find(GetParam().secret), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ConnectionSecrets,
    ::testing::Values(SecretCase{"postgres://postgres:abcd/efgh@127.0.0.1:{port}/x",
                                 "invalid integer value \"***\" for connection option \"port\"", "abcd"},
                      SecretCase{"postgres://postgres:pass@word@127.0.0.1:{port}/x",
                                 "could not translate host name \"***@127.0.0.1\" to address", "word"},
                      SecretCase{"postgres://postgres:nimbrel-secret@127.0.0.1:{port}/nimbrel-secret",
                                 "connection to server at \"127.0.0.1\", port {port} failed: FATAL:  "
                                 "database \"***\" does not exist",
                                 "nimbrel-secret"},
                      SecretCase{"host=127.0.0.1 port={port} user=postgres password='nimbrel secret' "
                                 "dbname='nimbrel secret'",
                                 "connection to server at \"127.0.0.1\", port {port} failed: FATAL:  "
                                 "database \"***\" does not exist",
                                 "nimbrel secret"},
                      SecretCase{"host=127.0.0.1 port={port} user=postgres dbname=postgres://u:s3cret@h/x",
                                 "connection to server at \"127.0.0.1\", port {port} failed: FATAL:  "
                                 "database \"postgres://***@h/x\" does not exist",
                                 "s3cret"}));
