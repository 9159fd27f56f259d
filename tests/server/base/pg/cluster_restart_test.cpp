#include "tests/support/pg/cluster.hpp"

#include "server/base/pg/connection.hpp"
#include "server/base/pg/database_url.hpp"
#include "server/base/pg/error.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace Pg = Pavona::Pg;
using Pavona::Core::Task;

namespace {

Pg::ConnectionSettings settings_of(const TestSupport::PgCluster& cluster) {
  return Pg::DatabaseUrl::parse(cluster.url()).connection;
}

// A restarted cluster keeps its port and its rows, and a connection of the old server is
// found dead, not hanging.
TEST(PgClusterRestart, KeepsPortAndDataAndCutsOpenSessions) {
  TestSupport::ClusterOfItsOwn own;
  const TestSupport::PgCluster& cluster = own.cluster;
  const int port = cluster.port();
  std::optional<std::int64_t> rows_after;
  TestSupport::run([&]() -> Task<void> {
    auto before = co_await Pg::Connection::open(settings_of(cluster));
    co_await before->exec("CREATE TABLE kept (n integer)");
    co_await before->exec("INSERT INTO kept SELECT generate_series(1, 3)");

    cluster.halt();
    EXPECT_FALSE(cluster.answers());
    EXPECT_THROW(co_await before->query("SELECT 1"), Pg::Error);

    cluster.start_again();
    EXPECT_TRUE(cluster.answers());
    auto after = co_await Pg::Connection::open(settings_of(cluster));
    Pg::Result count = co_await after->query("SELECT count(*) FROM kept");
    rows_after = count.scalar<std::int64_t>();
  });
  EXPECT_EQ(cluster.port(), port);
  EXPECT_EQ(rows_after, 3);
}

}  // namespace
