// One account's feed view brought up to date by the feed refresh job's worker, for an account
// with 500 subscriptions (20 uploads each) among as many channels it does not follow, on a
// cluster of the bench's own. "Refresh" is the usual case (a current view refreshed);
// "Create" makes the view anew. Each run also reports the event loop's worst lateness while the
// worker ran, measured by a 1 ms ticker on the same loop (worst_loop_ms).
//   ninja -C <build dir> feed_view_refresh_bench && <build dir>/bench/jobs/feed_view_refresh_bench
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/jobs/refresh_feeds_job.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/support/pg/cluster.hpp"
#include "tests/support/run.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace Pg = Pavona::Pg;
using Pavona::Core::Task;

constexpr const char* kEmail = "reader@example.com";
constexpr int kSubscriptions = 500;
constexpr int kUploads = 20;

struct Setup {
  TestSupport::PgCluster cluster = TestSupport::PgCluster::start();
  std::optional<Pg::Pool> pool;

  Setup() {
    TestSupport::run([&]() -> Task<void> {
      pool.emplace(co_await Pg::Pool::open(cluster.url()));
      std::ostringstream quiet;
      Pavona::Database::Migrator migrator(*pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
      co_await migrator.migrate();
      Pavona::User user;
      user.email = kEmail;
      user.token = std::string(44, 't');
      for (int i = 0; i < kSubscriptions; ++i) user.subscriptions.push_back("UCfollowed" + std::to_string(i));
      co_await Pavona::Database::Users::insert(*pool, user);
      co_await pool->exec(
          "INSERT INTO channel_videos (id, title, published, updated, ucid, author) "
          "SELECT 'v' || c || '_' || n || '_' || kind, 'title ' || n, now() - n * interval '1 hour', now(), "
          "CASE kind WHEN 0 THEN 'UCfollowed' ELSE 'UCother' END || c, 'author ' || c "
          "FROM generate_series(0, $1 - 1) c, generate_series(1, $2) n, generate_series(0, 1) kind",
          kSubscriptions, kUploads);
      co_await Pavona::Jobs::RefreshFeedsJob::refresh_feed(*pool, kEmail);
    });
  }
  ~Setup() {
    pool.reset();
    cluster.stop();
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// Runs `work` while a ticker on the same loop measures how late its wake-ups come.
std::chrono::microseconds worst_lateness_during(Task<void> work) {
  std::chrono::microseconds worst{0};
  auto ticker = [&]() -> Task<void> {
    for (;;) {
      const auto due = Pavona::Core::Clock::now() + std::chrono::milliseconds(1);
      co_await Pavona::Core::sleep_until(due);
      const auto late = std::chrono::duration_cast<std::chrono::microseconds>(Pavona::Core::Clock::now() - due);
      worst = std::max(worst, late);
    }
  };
  TestSupport::run([&]() -> Task<void> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto tick = ticker();
    co_await (std::move(work) || std::move(tick));
  });
  return worst;
}

void report(benchmark::State& state, std::chrono::microseconds worst) {
  state.counters["worst_loop_ms"] =
      benchmark::Counter(static_cast<double>(worst.count()) / 1000.0, benchmark::Counter::kAvgThreads);
}

void Refresh(benchmark::State& state) {
  Pg::Pool& pool = *setup().pool;
  std::chrono::microseconds worst{0};
  for (auto _ : state) {
    worst = std::max(worst, worst_lateness_during(Pavona::Jobs::RefreshFeedsJob::refresh_feed(pool, kEmail)));
  }
  report(state, worst);
}
BENCHMARK(Refresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void Create(benchmark::State& state) {
  Pg::Pool& pool = *setup().pool;
  std::chrono::microseconds worst{0};
  for (auto _ : state) {
    state.PauseTiming();
    TestSupport::run(
        [&]() -> Task<void> { co_await pool.exec("DROP MATERIALIZED VIEW " + Pavona::feed_view_name(kEmail)); });
    state.ResumeTiming();
    worst = std::max(worst, worst_lateness_during(Pavona::Jobs::RefreshFeedsJob::refresh_feed(pool, kEmail)));
  }
  report(state, worst);
}
BENCHMARK(Create)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
