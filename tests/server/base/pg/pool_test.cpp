#include "server/base/pg/pool.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/error.hpp"
#include "tests/server/base/pg/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>

using namespace std::chrono_literals;
using Pavona::Core::Task;
using ::testing::HasSubstr;
namespace Core = Pavona::Core;
namespace Pg = Pavona::Pg;

namespace {

class Pool : public PgTests::DatabaseTest {};

struct Crowd {
  int done = 0;
  std::size_t most_connections = 0;
  std::int64_t sum = 0;
  std::vector<std::string> errors;
  Core::Event finished;
};

Task<void> visitor(Pg::Pool& pool, std::int32_t n, Crowd& crowd) {
  try {
    Pg::Result r = co_await pool.query("SELECT $1::integer * 2, pg_sleep(0.005)", n);
    crowd.sum += r.one().get<std::int32_t>(0);
  } catch (const std::exception& e) {
    crowd.errors.push_back(e.what());
  }
  crowd.most_connections = std::max(crowd.most_connections, pool.size());
  if (++crowd.done == 100) crowd.finished.notify_all();
}

// Waits until no session of `pid` is left on the server.
Task<void> wait_until_gone(Pg::Connection& admin, std::int32_t pid) {
  for (int i = 0; i < 200; ++i) {
    Pg::Result r = co_await admin.query("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", pid);
    if (r.scalar<std::int64_t>() == 0) co_return;
    co_await Core::sleep(10ms);
  }
  ADD_FAILURE() << "the session of " << pid << " did not end";
}

// A loopback port with nothing listening: bound, never listened on, so connecting is refused.
struct ClosedPort {
  ClosedPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the closed port could not be bound");
    port = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd); }
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
};

}  // namespace

TEST_F(Pool, HundredCoroutinesShareFourConnections) {
  Crowd crowd;
  std::int64_t sessions = -1;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=4"));
    for (std::int32_t n = 1; n <= 100; ++n) Core::spawn(visitor(pool, n, crowd), "visitor");
    while (crowd.done < 100) {
      const bool woken = co_await crowd.finished.wait(Core::after(60s));
      if (!woken) break;
    }
    Pg::Result r = co_await pool.query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()");
    sessions = r.scalar<std::int64_t>();
  });
  EXPECT_EQ(crowd.done, 100);
  EXPECT_THAT(crowd.errors, ::testing::IsEmpty());
  EXPECT_EQ(crowd.sum, 100 * 101);
  EXPECT_EQ(crowd.most_connections, 4u);
  EXPECT_LE(sessions, 4);
}

TEST_F(Pool, CheckoutTimesOutWhenEveryConnectionIsTaken) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=1&checkout_timeout=0.2"));
    auto held = co_await pool.checkout();
    try {
      co_await pool.query("SELECT 1");
      ADD_FAILURE() << "no time-out";
    } catch (const Pg::CheckoutTimeout& e) {
      // The database is as good as away: the server answers it as it answers an outage.
      EXPECT_TRUE(dynamic_cast<const Pg::ConnectionError*>(&e));
      EXPECT_STREQ(e.what(), "Could not check out a connection in 0.2 seconds");
    }
  });
}

// Checkouts of a crowded pool, in the order they asked and the order they got a connection.
struct Queue {
  int asked = 0;
  std::vector<int> served;
  std::vector<std::string> errors;
  std::set<int> sessions;  // backend pids of the connections handed out
  int done = 0;
  Core::Event finished;
};

Task<void> queuer(Pg::Pool& pool, int rounds, int workers, Queue& queue) {
  for (int round = 0; round < rounds; ++round) {
    try {
      const int ticket = ++queue.asked;
      Pg::Pool::Lease lease = co_await pool.checkout();
      queue.served.push_back(ticket);
      queue.sessions.insert(lease->backend_pid());
      co_await lease->query("SELECT pg_sleep(0.001)");
    } catch (const std::exception& e) {
      queue.errors.push_back(e.what());
    }
  }
  if (++queue.done == workers) queue.finished.notify_all();
}

// Forty coroutines asking again as soon as they give their connection back, on two
// connections made at the start and kept (one idle at most): a connection given back goes to
// the longest waiter, never to the one that gave it back and asks again at once, so none
// waits out its time-out, and none is dropped while a waiter wants it.
TEST_F(Pool, WaitersAreServedInTheOrderTheyAsked) {
  constexpr int kWorkers = 40, kRounds = 10;
  Queue queue;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(
        database_.url("initial_pool_size=2&max_pool_size=2&max_idle_pool_size=1&checkout_timeout=30"));
    for (int w = 0; w < kWorkers; ++w) Core::spawn(queuer(pool, kRounds, kWorkers, queue), "queuer");
    while (queue.done < kWorkers) {
      const bool woken = co_await queue.finished.wait(Core::after(120s));
      if (!woken) break;
    }
  });
  EXPECT_THAT(queue.errors, ::testing::IsEmpty());
  ASSERT_EQ(queue.served.size(), std::size_t{kWorkers} * kRounds);
  EXPECT_TRUE(std::is_sorted(queue.served.begin(), queue.served.end()));
  EXPECT_EQ(queue.sessions.size(), 2u);
}

TEST_F(Pool, UrlFormsConnectWithThePoolOptionsTakenOut) {
  const std::string socket_host = Percent::encode(TestSupport::pg_cluster().folder(), Percent::kUnreserved);
  const std::string port = std::to_string(TestSupport::pg_cluster().port());
  const std::string name = database_.name();
  const std::string urls[] = {
      "postgres://postgres@127.0.0.1:" + port + "/" + name,
      "postgresql://%70ostgres:p%40ss%3Aw%2Frd@127.0.0.1:" + port + "/" + name +
          "?initial_pool_size=2&max_pool_size=3&max_idle_pool_size=3&checkout_timeout=1.5&"
          "retry_attempts=2&retry_delay=0.1&prepared_statements=true&"
          "prepared_statements_cache=true&sslmode=disable",
      "postgres://postgres@" + socket_host + ":" + port + "/" + name + "?max_pool_size=2",
      "postgresql://postgres@/" + name + "?host=" + TestSupport::pg_cluster().folder() + "&port=" + port +
          "&initial_pool_size=2",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    TestSupport::run([&]() -> Task<void> {
      Pg::Pool pool = co_await Pg::Pool::open(url);
      Pg::Result r = co_await pool.query("SELECT current_database(), current_user");
      EXPECT_EQ(r.one().get<std::string>(0), name);
      EXPECT_EQ(r.one().get<std::string>(1), "postgres");
      EXPECT_GE(pool.size(), 1u);
    });
  }
}

TEST_F(Pool, OpeningFailsWithLibpqsCause) {
  ClosedPort closed;
  const std::string cluster = "postgresql://postgres@127.0.0.1:" + std::to_string(TestSupport::pg_cluster().port());
  const std::pair<std::string, std::string> cases[] = {
      {"postgresql://postgres@127.0.0.1:" + std::to_string(closed.port) + "/postgres?retry_attempts=0",
       "Connection refused"},
      {cluster + "/no_such_database?retry_attempts=0", "database \"no_such_database\" does not exist"},
      {cluster + "/postgres?retry_attempts=0&sslmode=sideways", "sslmode"},
  };
  for (const auto& [url, cause] : cases) {
    SCOPED_TRACE(url);
    // Copies of the binding: the lint's clang cannot capture a structured binding.
    TestSupport::run([&, url = url, cause = cause]() -> Task<void> {
      try {
        co_await Pg::Pool::open(url);
        ADD_FAILURE() << "the pool opened";
      } catch (const Pg::ConnectionError& e) {
        EXPECT_THAT(e.what(), HasSubstr(cause));
      }
    });
  }
}

TEST_F(Pool, TerminatedConnectionsAreDroppedAndReplaced) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url("max_pool_size=1"));
    auto admin = co_await Pg::Connection::open(settings());

    // Ended while idle: the checkout notices and makes a new connection.
    Pg::Result first = co_await pool.query("SELECT pg_backend_pid()");
    const auto idle_pid = first.scalar<std::int32_t>();
    co_await admin->exec("SELECT pg_terminate_backend($1)", idle_pid);
    co_await wait_until_gone(*admin, idle_pid);
    Pg::Result second = co_await pool.query("SELECT pg_backend_pid()");
    const auto leased_pid = second.scalar<std::int32_t>();
    EXPECT_NE(leased_pid, idle_pid);
    EXPECT_EQ(pool.size(), 1u);

    // Ended while checked out: the statement fails and the connection is not given back.
    {
      auto lease = co_await pool.checkout();
      EXPECT_EQ(lease->backend_pid(), leased_pid);
      co_await admin->exec("SELECT pg_terminate_backend($1)", leased_pid);
      co_await wait_until_gone(*admin, leased_pid);
      EXPECT_THROW(co_await lease->query("SELECT 1"), Pg::ConnectionError);
    }
    EXPECT_EQ(pool.size(), 0u);
    Pg::Result third = co_await pool.query("SELECT 1");
    EXPECT_EQ(third.scalar<std::int32_t>(), 1);
    EXPECT_EQ(pool.size(), 1u);
  });
}
