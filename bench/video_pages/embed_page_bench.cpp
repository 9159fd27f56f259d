// The embed page of the playable recorded video with the largest next-page answer, written
// from its information document as the page handler writes it (the player prepared, then the
// whole document), on one core. Reference in the same run: copying the page's bytes. The goal
// is a page under 1 ms of CPU time.
//   <build dir>/bench/video_pages/embed_page_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "bench/videos/largest_video.hpp"
#include "server/i18n/locale_tables.hpp"
#include "server/video_pages/embed_page.hpp"
#include "server/videos/video_document.hpp"
#include "server/videos/video_streams.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const Pavona::Video& video() {
  static const Pavona::Video stored = [] {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_LOCALES_DIR);
    const std::string id = VideosBench::largest_video();
    for (const VideosTest::RecordedVideo& recorded : VideosTest::recorded_videos()) {
      if (recorded.video_id != id) continue;
      Pavona::Video v;
      v.id = id;
      v.info = Pavona::Videos::Parser::video_document(id, *recorded.player, *recorded.next, std::nullopt);
      return v;
    }
    throw std::runtime_error("the largest video went missing");
  }();
  return stored;
}

std::string page() {
  Pavona::Videos::VideoPreferences params;
  params.local = true;
  params.autoplay = true;
  params.quality = "hd720";
  params.player_style = "pavona";
  Pavona::Users::Preferences preferences;
  preferences.locale = "en-US";
  Pavona::Frontend::PlayerInputs inputs = Pavona::Frontend::prepare_player(
      video(), params, Pavona::Videos::fmt_stream(video()), Pavona::Videos::audio_streams(video()));
  Pavona::Routes::Embed::EmbedPageData data;
  data.id = video().id;
  return Pavona::Routes::Embed::render_page(video(), params, inputs, preferences, data);
}

void EmbedPage(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = page();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(EmbedPage)->Unit(benchmark::kMicrosecond);

void CopyOfThePage(benchmark::State& state) {
  const std::string text = page();
  for (auto _ : state) {
    std::string copy(text.size(), '\0');
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(CopyOfThePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
