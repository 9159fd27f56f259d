// The embed page of the playable recorded video with the largest next-page answer, written
// from its information document as the page handler writes it (the player prepared, then the
// whole document), on one core. Reference in the same run: copying the page's bytes. The goal
// is a page under 1 ms of CPU time.
//   <build dir>/bench/pages/watch/embed_page_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "bench/videos/page_bench.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/watch/embed_page.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using VideosBench::copy_page;
using VideosBench::write_page;

const Pavona::Video& video() { return VideosBench::largest_stored_video(NIMBREL_LOCALES_DIR); }

std::string page() {
  Pavona::Videos::VideoPreferences params;
  params.local = true;
  params.autoplay = true;
  params.quality = "hd720";
  params.player_style = "pavona";
  Pavona::Users::Preferences preferences;
  preferences.locale = "en-US";
  Pavona::Frontend::PlayerInputs inputs = Pavona::Frontend::prepare_player(
      video(), params, Pavona::Videos::fmt_stream_objects(video()), Pavona::Videos::audio_streams_in_place(video()));
  Pavona::Routes::Embed::EmbedPageData data;
  data.id = video().id;
  return Pavona::Routes::Embed::render_page(video(), params, inputs, preferences, data);
}

BENCHMARK_CAPTURE(write_page, EmbedPage, &page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(copy_page, CopyOfThePage, &page)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
