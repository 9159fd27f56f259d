// The watch page of the playable recorded video with the largest next-page answer, written from
// its information document as the page handler writes it (the player prepared, the head content,
// the view with its recommendations and download form, then the layout), on one core, nobody
// signed in. Reference in the same run: copying the page's bytes. The goal is a page under 1 ms
// of CPU time.
//   <build dir>/bench/frontend/watch_page_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "bench/videos/largest_video.hpp"
#include "server/config/config.hpp"
#include "server/frontend/watch_view.hpp"
#include "server/http/context.hpp"
#include "server/http/router.hpp"
#include "server/i18n/locale_tables.hpp"
#include "server/users/preferences.hpp"
#include "server/videos/video_document.hpp"
#include "server/videos/video_streams.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const Pavona::Video& video() {
  static const Pavona::Video stored = [] {
    Pavona::set_config(Pavona::Config{});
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

// One request as the before-all filter leaves it, nobody signed in.
std::string page() {
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context context(request, response, router);
  request.set_target("/watch?v=" + video().id);
  Pavona::Users::Preferences preferences;
  preferences.locale = "en-US";
  context.set("preferences", preferences);
  context.set("current_page", "%2Fwatch%3Fv%3D" + video().id);

  Pavona::Frontend::WatchPage::WatchView view;
  view.id = video().id;
  view.options.quality = "hd720";
  view.options.player_style = "pavona";
  view.options.related_videos = true;
  view.options.comments = {"youtube", ""};
  return Pavona::Frontend::WatchPage::render_watch_page(context, "en-US", video(), view,
                                                        Pavona::Videos::fmt_stream(video()),
                                                        Pavona::Videos::audio_streams(video()));
}

void WatchPage(benchmark::State& state) {
  page();  // the recordings are read once, outside the timed loop
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = page();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WatchPage)->Unit(benchmark::kMicrosecond);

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
