// The video JSON of the playable recorded video with the largest next-page answer, written from
// its information document as /api/v1/videos/:id writes it, on one core, with and without
// stream addresses through the server. Reference in the same run: copying the answer's bytes.
//   <build dir>/bench/pages/watch/video_json_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "bench/videos/page_bench.hpp"
#include "lib/json/builder.hpp"
#include "server/content/jsonify/video.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using VideosBench::copy_page;
using VideosBench::write_page;

const Pavona::Video& video() { return VideosBench::largest_stored_video(NIMBREL_LOCALES_DIR); }

std::string answer(bool proxy) {
  std::string body;
  {
    Json::Builder json(body);
    Pavona::JSONify::APIv1::video(video(), json, "en-US", proxy, "");
  }
  return body;
}

std::string direct() { return answer(false); }
std::string proxied() { return answer(true); }

BENCHMARK_CAPTURE(write_page, VideoJson, &direct)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_page, VideoJsonThroughTheServer, &proxied)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(copy_page, CopyOfTheAnswer, &direct)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
