/*
 * Puts many coroutines on a small pool and stalls them on a table lock, to show that waiting for
 * PostgreSQL suspends a coroutine and not the loop. Workers and a ticker are spawned on the loop
 * and report through shared counters, while the test coroutine holds the lock, watches the
 * counters and then lets go. The results are checked after the loop has ended.
 */
#include "server/content/database/channel_videos.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/connection.hpp"
#include "server/base/pg/database_url.hpp"
#include "server/content/database/videos.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace DatabaseTests;
namespace Core = Pavona::Core;
namespace Database = Pavona::Database;

namespace {

// Far more than the three connections of the pool, so 57 workers have to queue for one.
constexpr int kWorkers = 60;

// Plain counters without locks, which relies on the workers sharing one loop. `done` counts failed
// workers as well; `errors` tells them apart.
struct Crowd {
  int done = 0;
  int new_rows = 0;
  int read_back = 0;
  std::vector<std::string> errors;
  Core::Event finished;
};

// Pool and crowd are references, so both must outlive the worker; the test waits for `done` before
// it leaves their scope.
Task<void> worker(Pg::Pool& pool, int n, Crowd& crowd) {
  try {
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string id = "v" + std::to_string(n);
#pragma GCC diagnostic pop
    const Pavona::ChannelVideo upload{id, "t", utc(2024, 1, 1), utc(2024, 1, 1), "UCa", "A", n, false, {}, n};
    const bool created = co_await Database::ChannelVideos::insert(pool, upload);
    crowd.new_rows += created ? 1 : 0;
    const Pavona::Video video{id, Json::parse_object(R"({"version":3,"n":)" + std::to_string(n) + "}"),
                              utc(2024, 1, 1)};
    co_await Database::Videos::insert(pool, video);
    std::optional<Pavona::Video> stored = co_await Database::Videos::select(pool, id);
    if (stored && stored->info.at("n").as_int64() == n) ++crowd.read_back;
  } catch (const std::exception& e) {
    // Caught here so that a failing worker still reaches the count below and the test need not
    // wait for its timeout.
    crowd.errors.push_back(e.what());
  }
  // The last worker to finish wakes the test.
  if (++crowd.done == kWorkers) crowd.finished.notify_all();
}

// Adds a tick each time a sleep of one millisecond ends, so the count stands still if something
// blocks the loop.
Task<void> ticker(const bool& running, int& ticks) {
  while (running) {
    co_await Core::sleep(1ms);
    ++ticks;
  }
}

class Concurrency : public DatabaseTest {};

}  // namespace

// Sixty coroutines share three connections while another session holds a lock that stalls
// every one of their statements: the loop keeps running meanwhile, and all finish once the
// lock goes.
TEST_F(Concurrency, QueriesWaitOnTheServerWithoutBlockingTheLoop) {
  Crowd crowd;
  int ticks = 0;
  int ticks_while_stalled = 0;
  std::int64_t stalled = 0;
  std::size_t connections = 0;
  TestSupport::run([&]() -> Task<void> {
    // The long checkout limit keeps queued workers from timing out while the lock is held.
    Pg::Pool pool = co_await schema_pool("max_pool_size=3&checkout_timeout=60");
    // A connection outside the pool, so it takes none of the three places and can still query
    // during the stall.
    auto admin = co_await Pg::Connection::open(Pg::DatabaseUrl::parse(database_.url()).connection);
    co_await admin->exec("BEGIN");
    // This mode conflicts with every other lock on the table, even a plain read, and lasts until
    // the `COMMIT`.
    co_await admin->exec("LOCK TABLE channel_videos IN ACCESS EXCLUSIVE MODE");

    bool running = true;
    Core::spawn(ticker(running, ticks), "ticker");
    for (int n = 0; n < kWorkers; ++n) Core::spawn(worker(pool, n, crowd), "worker");

    const auto give_up = Core::after(30s);
    // Polls until three lock requests are waiting, one for each pool connection, or 30 seconds
    // have passed.
    while (stalled < 3 && Core::Clock::now() < give_up) {
      Pg::Result waiting = co_await admin->query(
          "SELECT count(*) FROM pg_locks WHERE relation = 'channel_videos'::regclass AND NOT granted");
      stalled = waiting.scalar<std::int64_t>();
    }
    const int ticks_then = ticks;
    while (ticks < ticks_then + 20 && Core::Clock::now() < give_up) co_await Core::sleep(1ms);
    // If a worker has finished, the lock did not hold them back, and the zero makes the check for
    // 20 ticks fail.
    ticks_while_stalled = crowd.done == 0 ? ticks - ticks_then : 0;
    connections = pool.size();

    co_await admin->exec("COMMIT");
    // `done` is tested before each wait, so a notification that came earlier is not waited for.
    while (crowd.done < kWorkers) {
      const bool woken = co_await crowd.finished.wait(Core::after(60s));
      if (!woken) break;
    }
    // The ticker reads `running` by reference; the short sleep gives it time to see false and end
    // before the variable goes away.
    running = false;
    co_await Core::sleep(5ms);
  });
  EXPECT_EQ(stalled, 3);
  EXPECT_EQ(connections, 3u);
  EXPECT_GE(ticks_while_stalled, 20);
  EXPECT_EQ(crowd.done, kWorkers);
  EXPECT_THAT(crowd.errors, ::testing::IsEmpty());
  EXPECT_EQ(crowd.new_rows, kWorkers);
  EXPECT_EQ(crowd.read_back, kWorkers);
}
