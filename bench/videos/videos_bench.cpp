// get_video on one thread for the recorded video with the largest next-page answer:
//   StoredRowParsed the stored row read and its document parsed, as every hit cost when the
//                   parsed documents were not kept: the reference of CacheHit;
//   CacheHit        get_shared_video of a stored row at its kept version (one row read, the
//                   document neither sent nor parsed);
//   AnswerParsed    StoredRowParsed and the /api/v1/videos/:id answer written from it;
//   Answer          CacheHit and the same answer written: the handler's work per request;
//   FreshBuild      built from the fake platform and fake companion and rewritten (TLS, HTTP,
//                   gzip, both answers parsed, the watch page read, the row updated);
//   AnswersParse    the parsing share of a fresh build alone: both answers' JSON text parsed,
//                   merged and read by parse_video_info.
// CPU times are this process's only: the fake platform and PostgreSQL run in their own. Run
// interleaved so that the pairs meet the same machine state (one command line):
//   ninja -C <build dir> videos_bench && <build dir>/bench/videos/videos_bench
//       --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/jsonify/video.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/content/videos/watch_page.hpp"
#include "tests/server/content/videos/platform_world.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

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
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES);
    made.database = std::make_unique<TestSupport::TestDatabase>();
    made.pool.emplace(TestSupport::run([&] { return VideosTest::schema_pool(*made.database); }));
    return made;
  }();
  return s;
}

// The stored row as every hit read it before the parsed documents were kept.
Task<Pavona::Video> stored_row_parsed(Pavona::Pg::Pool& pool, const std::string& id) {
  std::optional<Pavona::Video> row = co_await Pavona::Database::Videos::select(pool, id);
  if (!row || !Videos::is_reusable(*row, true, false, row->updated)) throw std::runtime_error("no reusable row");
  co_return std::move(*row);
}

std::size_t written_answer(const Pavona::Video& video) {
  std::string body;
  Json::Builder json(body);
  Pavona::JSONify::APIv1::video(video, json, "en-US", false, "");
  benchmark::DoNotOptimize(body.data());
  return body.size();
}

// Runs `body` once per iteration on the loop after the row is stored.
template <class Body>
void on_stored_row(benchmark::State& state, Body body) {
  Setting& s = setting();
  TestSupport::run([&]() -> Task<void> {
    std::shared_ptr<const Pavona::Video> first =
        co_await Videos::get_shared_video(*s.pool, s.world->memory(), s.video.video_id);
    benchmark::DoNotOptimize(first);
    for (auto _ : state) co_await body(s);
  });
  state.counters["per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void StoredRowParsed(benchmark::State& state) {
  on_stored_row(state, [](Setting& s) -> Task<void> {
    Pavona::Video video = co_await stored_row_parsed(*s.pool, s.video.video_id);
    benchmark::DoNotOptimize(video);
  });
}

void CacheHit(benchmark::State& state) {
  on_stored_row(state, [](Setting& s) -> Task<void> {
    std::shared_ptr<const Pavona::Video> video =
        co_await Videos::get_shared_video(*s.pool, s.world->memory(), s.video.video_id);
    benchmark::DoNotOptimize(video);
  });
}

void AnswerParsed(benchmark::State& state) {
  on_stored_row(state, [](Setting& s) -> Task<void> {
    Pavona::Video video = co_await stored_row_parsed(*s.pool, s.video.video_id);
    benchmark::DoNotOptimize(written_answer(video));
  });
}

void Answer(benchmark::State& state) {
  on_stored_row(state, [](Setting& s) -> Task<void> {
    std::shared_ptr<const Pavona::Video> video =
        co_await Videos::get_shared_video(*s.pool, s.world->memory(), s.video.video_id);
    benchmark::DoNotOptimize(written_answer(*video));
  });
}

void FreshBuild(benchmark::State& state) {
  Setting& s = setting();
  TestSupport::run([&]() -> Task<void> {
    for (auto _ : state) {
      s.world->memory().players.kept.clear();
      Pavona::Video video =
          co_await Videos::get_video(*s.pool, s.world->memory(), s.video.video_id, true, std::nullopt, true);
      benchmark::DoNotOptimize(video);
    }
  });
  state.counters["per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
  state.counters["per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(StoredRowParsed)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AnswerParsed)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Answer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FreshBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AnswersParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
