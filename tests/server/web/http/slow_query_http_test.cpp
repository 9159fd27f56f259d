// A slow statement on one pooled connection must not hold up an HTTP request that needs no
// database: both run on the one loop thread.
#include "server/base/pg/pool.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Pavona::Core::Task;

namespace {

// Takes the path by value, so the coroutine owns it when spawned; `finished` is a reference and
// must outlive the task. A body is pushed once its reply is in, so the vector records completion
// order.
Task<void> fetch_into(int port, std::string path, std::vector<std::string>& finished) {
  auto reply = co_await HttpTest::fetch(port, "GET", std::move(path));
  finished.push_back(reply.body);
}

}  // namespace

TEST(SlowQuery, DoesNotDelayAConcurrentHttpRequest) {
  TestSupport::TestDatabase database;
  // Opening a pool has to be awaited on the loop, so it starts empty here. The slow route holds it
  // by reference, and it is filled before the server listens.
  std::optional<Pavona::Pg::Pool> pool;
  Pavona::Http::Server server;
  server.settings().host_binding = "127.0.0.1";
  server.settings().port = 0;
  server.get("/slow", [&pool](Pavona::Http::Context&) -> Task<std::string> {
    co_await pool->query("SELECT pg_sleep(0.5)");
    co_return "slow";
  });
  server.get("/fast", [](Pavona::Http::Context&) -> Task<std::string> { co_return "fast"; });
  server.assemble();

  std::vector<std::string> finished;
  TestSupport::run([&]() -> Task<void> {
    pool.emplace(co_await Pavona::Pg::Pool::open(database.url()));
    server.listen();
    const int port = server.port();
    Pavona::Core::spawn(fetch_into(port, "/slow", finished), "slow request");
    // 50 ms is well short of the 500 ms statement, which leaves the fast request time to finish
    // first.
    co_await Pavona::Core::sleep(50ms);  // the statement is running by now
    co_await fetch_into(port, "/fast", finished);
    EXPECT_EQ(finished, std::vector<std::string>{"fast"}) << "the fast answer waited for the slow one";
    while (finished.size() < 2) co_await Pavona::Core::sleep(10ms);
    // The wait above also keeps `finished` and the pool alive until the spawned request is done.
    EXPECT_EQ(finished, (std::vector<std::string>{"fast", "slow"}));
    server.stop();
  });
}
