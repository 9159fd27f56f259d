// get_video on one thread for the recorded video with the largest next-page answer:
//   CacheHit     the stored document is reused (one row read, one parse of the stored text);
//   FreshBuild   built from the fake platform and fake companion and rewritten (TLS, HTTP,
//                gzip, both answers parsed, the watch page read, the row updated);
//   AnswersParse the parsing share of a fresh build alone: both answers' JSON text parsed,
//                merged and read by parse_video_info.
// CPU times are this process's only: the fake platform and PostgreSQL run in their own.
//   ninja -C <build dir> videos_bench && <build dir>/bench/videos/videos_bench
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "server/pg/pool.hpp"
#include "server/videos/player_cache.hpp"
#include "server/videos/video_cache.hpp"
#include "server/videos/watch_page.hpp"
#include "tests/server/videos/platform_world.hpp"
#include "tests/server/videos/recorded_videos.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/value.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Pavona::Core::Task;
namespace Videos = Pavona::Videos;

struct Setting {
  VideosTest::RecordedVideo video;
  std::string player_text;
  std::string next_text;
  std::unique_ptr<VideosTest::PlatformWorld> world;
  std::unique_ptr<TestSupport::TestDatabase> database;
  std::optional<Pavona::Pg::Pool> pool;
};

Setting& setting() {
  static Setting s = [] {
    Setting made;
    std::size_t largest = 0;
    for (VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
      if (!video.player || !video.next || !video.player->contains("streamingData")) continue;
      const std::string next_text = Json::write(*video.next);
      if (next_text.size() <= largest) continue;
      largest = next_text.size();
      made.next_text = next_text;
      made.player_text = Json::write(*video.player);
      made.video = std::move(video);
    }
    if (largest == 0) throw std::runtime_error("the recordings hold no playable video");
    made.world = std::make_unique<VideosTest::PlatformWorld>();
    made.world->set_now(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));
    made.database = std::make_unique<TestSupport::TestDatabase>();
    made.pool.emplace(TestSupport::run([&] { return VideosTest::schema_pool(*made.database); }));
    return made;
  }();
  return s;
}

void CacheHit(benchmark::State& state) {
  Setting& s = setting();
  TestSupport::run([&]() -> Task<void> {
    Pavona::Video first = co_await Videos::get_video(*s.pool, s.video.video_id);
    benchmark::DoNotOptimize(first);
    for (auto _ : state) {
      Pavona::Video video = co_await Videos::get_video(*s.pool, s.video.video_id);
      benchmark::DoNotOptimize(video);
    }
  });
  state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FreshBuild(benchmark::State& state) {
  Setting& s = setting();
  TestSupport::run([&]() -> Task<void> {
    for (auto _ : state) {
      Pavona::Videos::Parser::PLAYER_CACHE().clear();
      Pavona::Video video = co_await Videos::get_video(*s.pool, s.video.video_id, true, std::nullopt, true);
      benchmark::DoNotOptimize(video);
    }
  });
  state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void AnswersParse(benchmark::State& state) {
  Setting& s = setting();
  for (auto _ : state) {
    boost::json::object merged = Json::parse_object(s.player_text);
    boost::json::object next = Json::parse_object(s.next_text);
    Json::remove(next, "microformat");
    for (auto& entry : next) merged[entry.key()] = std::move(entry.value());
    boost::json::object info = Videos::Parser::parse_video_info(s.video.video_id, merged);
    benchmark::DoNotOptimize(info);
  }
  state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(CacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FreshBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AnswersParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
