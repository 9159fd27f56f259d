// The watch page of the playable recorded video with the largest next-page answer, written from
// its information document as the page handler writes it (the player prepared, the head content,
// the view with its recommendations and download form, then the layout), on one core, nobody
// signed in. Reference in the same run: copying the page's bytes. The goal is a page under 1 ms
// of CPU time.
//   <build dir>/bench/pages/watch/watch_page_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "bench/videos/page_bench.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/watch/watch_view.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/router.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using VideosBench::copy_page;
using VideosBench::write_page;

const Pavona::Video& video() {
  static const bool configured = (Pavona::set_config(Pavona::Config{}), true);
  (void)configured;
  return VideosBench::largest_stored_video(NIMBREL_LOCALES_DIR);
}

// One request as the before-all filter leaves it, nobody signed in.
std::string page() {
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context context(request, response, router);
  // The server's services as a server without a public address hands them in.
  Pavona::Process::Services services;
  context.set_services(&services);
  request.set_target("/watch?v=" + video().id);
  Pavona::Users::Preferences preferences;
  preferences.locale = "en-US";
  Pavona::Users::state_of(context).preferences = preferences;
  Pavona::Users::state_of(context).current_page = "%2Fwatch%3Fv%3D" + video().id;

  Pavona::Frontend::WatchPage::WatchView view;
  view.id = video().id;
  view.options.quality = "hd720";
  view.options.player_style = "pavona";
  view.options.related_videos = true;
  view.options.comments = {"youtube", ""};
  return Pavona::Frontend::WatchPage::render_watch_page(context, "en-US", video(), view,
                                                        Pavona::Videos::fmt_stream_objects(video()),
                                                        Pavona::Videos::adaptive_streams_in_place(video()));
}

BENCHMARK_CAPTURE(write_page, WatchPage, &page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(copy_page, CopyOfThePage, &page)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
