// Reading the largest video answer the local server gives for the recordings into the
// application's record, against a bare parse of the same bytes in the same run:
//   BareParse     the answer's text parsed into a JSON tree (lib/json), nothing more: the
//                 reference;
//   StrictParse   the strict parse the client makes (size, depth and repeated-name checks);
//   Decode        what the client does with an answer: the strict parse and the reading of
//                 every field into VideoMetadata.
// The answer is the real server's /api/v1/videos/<id>?local=true, in front of the fake
// platform with the recordings and PostgreSQL, configured as the application runs it.
//   ninja -C <build dir> video_records_bench && <build dir>/bench/app/video_records_bench
//       --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "app/api/video_api.hpp"
#include "app/routing/video_metadata.hpp"
#include "lib/json/parse.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

constexpr Nimbrel::Platform::JsonLimits kLimits{8 << 20, 64};

// The largest answer among the recorded videos, asked once per run.
const std::string& largestAnswer() {
  static const std::string answer = [] {
    TestSupport::FakePlatform platform;
    StartupTest::ReadyServer server(platform.environment(), {},
                                    "domain: \"127.0.0.1\"\nexternal_port: 38473\nhttps_only: false\n",
                                    StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
    ApiTest::make_tables(server);
    std::string largest;
    for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
      const HttpTest::Reply reply = server.ask("GET", "/api/v1/videos/" + video.video_id + "?local=true&hl=en-US");
      if (reply.status == 200 && reply.body.size() > largest.size()) largest = reply.body;
    }
    if (largest.empty()) throw std::runtime_error("the server answered no recorded video");
    return largest;
  }();
  return answer;
}

void BareParse(benchmark::State& state) {
  const std::string& text = largestAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void StrictParse(benchmark::State& state) {
  const std::string& text = largestAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(Nimbrel::Platform::decodeJson(text, kLimits));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Decode(benchmark::State& state) {
  const std::string& text = largestAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(Nimbrel::VideoAPI::decodeRecord<Nimbrel::VideoMetadata>(text, kLimits));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["answer_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BareParse);
BENCHMARK(StrictParse);
BENCHMARK(Decode);

}  // namespace

BENCHMARK_MAIN();
