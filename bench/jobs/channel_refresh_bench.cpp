// One pass of the channel refresh job over 1,000 stored channels, against the fake platform
// program (its own process) serving each channel the platform's recorded feed, with the
// database on a test cluster. Reported beside the time of a pass:
//   peak_db_connections        connections of the database pool alive at once
//   peak_upstream_connections  clients of the platform pool alive at once
//   worst_loop_latency_ms      the longest a 1 ms timer of the loop was late during the pass
// The argument is `channel_threads`.
//
//   ninja -C <build dir> jobs_channel_refresh_bench fake_platform pg_cluster
//   <build dir>/bench/jobs/jobs_channel_refresh_bench
#include <benchmark/benchmark.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/jobs/refresh_channels_job.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/jobs/test_clock.hpp"
#include "tests/support/pg/migrated_pool.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"

namespace {

using namespace std::chrono_literals;
using Pavona::Core::Task;
namespace Pg = Pavona::Pg;

constexpr int kChannels = 1000;
constexpr auto kInterval = 30min;

std::string channel_id(int index) {
  char id[32];
  std::snprintf(id, sizeof id, "UCbench%017d", index);
  return id;
}

// A recordings folder: for every bench channel its feed (the first feed the platform served
// in the project's recordings) and an empty first page of its videos tab.
std::filesystem::path write_recordings() {
  std::optional<TestSupport::PlatformResponse> feed;
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases())
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name))
      if (!feed && exchange.request.path() == "/feeds/videos.xml" && exchange.response.status == 200)
        feed = exchange.response;
  if (!feed) throw std::runtime_error("the recordings hold no served channel feed");

  auto folder = std::filesystem::temp_directory_path() / ("channel-refresh-bench-" + std::to_string(::getpid()));
  const auto cases = folder / "cases" / "bench-feeds";
  std::filesystem::create_directories(cases);
  auto write = [&](int number, const boost::json::value& exchange) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.json", number);
    std::ofstream(cases / name) << boost::json::serialize(exchange);
  };
  int number = 0;
  for (int i = 0; i < kChannels; ++i) {
    const std::string ucid = channel_id(i);
    write(number++, {{"request",
                      {{"method", "GET"},
                       {"url", "https://www.youtube.com/feeds/videos.xml?channel_id=" + ucid},
                       {"body", nullptr}}},
                     {"response",
                      {{"status", feed->status},
                       {"headers", {{"content-type", "text/xml; charset=UTF-8"}}},
                       {"body", feed->body}}}});
    write(number++,
          {{"request",
            {{"method", "POST"},
             {"url", "https://www.youtube.com/youtubei/v1/browse?prettyPrint=false"},
             {"body", {{"continuation", Pavona::Channel::Tabs::make_initial_videos_ctoken(ucid, "newest")}}}}},
           {"response",
            {{"status", 200},
             {"headers", {{"content-type", "application/json; charset=UTF-8"}}},
             {"body", R"({"onResponseReceivedActions":[]})"}}}});
  }
  return folder;
}

// Counts the workers' end lines; every other line is dropped unformatted.
class DoneCounter final : public Pavona::Core::Logger {
 public:
  bool enabled(Pavona::Core::LogLevel level) const override { return level == Pavona::Core::LogLevel::Debug; }
  void write(Pavona::Core::LogLevel, std::string_view line) override {
    if (line.ends_with(" fiber : Done")) ++done;
  }
  void write_plain(std::string_view) override {}
  int done = 0;
};

struct World {
  World() : recordings(write_recordings()) {
    TestSupport::FakePlatform::Options options;
    options.case_folders = {recordings / "cases"};
    platform = std::make_unique<TestSupport::FakePlatform>(options);
    overrides = std::make_unique<Pavona::Net::HostOverrides>(platform->host_overrides());
    Pavona::YtBackend::set_client_resolution(overrides.get());
    Pavona::set_config(Pavona::Config{});
    platform_pool.emplace(Pavona::YtBackend::make_platform_client_pool(Pavona::CONFIG().pool_size));
    pool = TestSupport::migrated_pool(database.url());
    TestSupport::run([this]() -> Task<void> {
      const auto now = std::chrono::floor<std::chrono::seconds>(Pavona::current_time());
      for (int i = 0; i < kChannels; ++i) {
        // A named row: g++ 12 destroys a temporary made inside a co_await expression twice.
        const Pavona::PavonaChannel row{channel_id(i), "Stored", now - std::chrono::seconds(kChannels - i), false,
                                        std::nullopt};
        co_await Pavona::Database::Channels::insert(*pool, row);
      }
    });
  }
  void tear_down() {
    Pavona::YtBackend::set_client_resolution(nullptr);
    platform.reset();
    std::filesystem::remove_all(recordings);
  }

  std::filesystem::path recordings;
  TestSupport::TestDatabase database;
  std::unique_ptr<TestSupport::FakePlatform> platform;
  std::unique_ptr<Pavona::Net::HostOverrides> overrides;
  std::unique_ptr<Pg::Pool> pool;
  std::optional<Pavona::YtBackend::YoutubeConnectionPool> platform_pool;
  // The new videos the refreshes announce, drained while a pass runs.
  Pavona::Process::NotificationQueue notices{Pavona::Process::kNotificationQueueCapacity};
};

// Made on first use and never destroyed whole: the pools would outlive the loop's objects they
// need at exit. main() stops the fake platform and removes the recordings.
World* the_world = nullptr;

World& world() {
  if (!the_world) the_world = new World();
  return *the_world;
}

void RefreshThousandChannels(benchmark::State& state) {
  World& w = world();
  const auto threads = static_cast<std::int32_t>(state.range(0));
  std::size_t peak_db = 0;
  std::size_t peak_upstream = 0;
  Pavona::Core::Duration worst = Pavona::Core::Duration::zero();
  for (auto _ : state) {
    auto counter = std::make_shared<DoneCounter>();
    Pavona::Core::install_logger(counter);
    TestSupport::TestClock clock(kInterval);
    Pavona::Jobs::RefreshChannelsJob job(*w.platform_pool, *w.pool, w.notices, {threads, kInterval, false}, clock);
    TestSupport::run([&]() -> Task<void> {
      bool running = true;
      auto monitor = [&]() -> Task<void> {
        while (running) {
          const auto asked = Pavona::Core::Clock::now();
          co_await Pavona::Core::sleep(1ms);
          worst = std::max(worst, Pavona::Core::Clock::now() - asked - 1ms);
          peak_db = std::max(peak_db, w.pool->size());
          peak_upstream = std::max(peak_upstream, w.platform_pool->size());
        }
      };
      auto drain = [&]() -> Task<void> {
        while (running) {
          try {
            co_await w.notices.receive(Pavona::Core::after(10ms));
          } catch (const Pavona::Core::TimeoutError&) {
          }
        }
      };
      bool ended = false;
      std::exception_ptr error;
      Pavona::Core::spawn(monitor(), "monitor");
      Pavona::Core::spawn(drain(), "drain");
      Pavona::Core::spawn(TestSupport::run_job(job.begin(), ended, error), job.name());
      auto pass_ended = [&] { return counter->done == kChannels || ended; };
      co_await TestSupport::wait_until(pass_ended, "the pass ends", std::chrono::minutes(10));
      clock.stop();
      auto job_ended = [&] { return ended; };
      co_await TestSupport::wait_until(job_ended, "the job stops");
      running = false;
      co_await Pavona::Core::sleep(20ms);
    });
    Pavona::Core::install_logger(nullptr);
    if (counter->done != kChannels) state.SkipWithError("not every channel was refreshed");
  }
  state.counters["channels"] = kChannels;
  state.counters["peak_db_connections"] = static_cast<double>(peak_db);
  state.counters["peak_upstream_connections"] = static_cast<double>(peak_upstream);
  state.counters["worst_loop_latency_ms"] = std::chrono::duration<double, std::milli>(worst).count();
}

BENCHMARK(RefreshThousandChannels)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (the_world) the_world->tear_down();
  // The process's client pools would be torn down after the loop they were made on.
  std::fflush(nullptr);
  std::_Exit(0);
}
