// From a video link to the first frame the player shows, against the same embed page played in
// a bare web view (no skin, no detail model, no pool) in the same run. Both play the recorded
// video whose streams are twenty seconds made by ffmpeg, from the real server on a port of its
// own in front of the fake media host; a frame counts once the video has data for its current
// position and that position has moved past 0. The player's figure starts with the detail
// model (its record fetched, its player taken from a pre-warmed pool) as the page host makes
// it for a link.
#include "app/player/video_detail_model.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/supervisor/service_ports.hpp"
#include "app/views/player_web_view.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/player_world.hpp"
#include "tests/app/views/web_view_script.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace Nimbrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirstFrame =
    "(() => { const v = document.querySelector('video');"
    " return !!v && v.readyState >= 2 && v.currentTime > 0; })()";

struct Bench {
  Bench() {
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    gtk_init();
    world = std::make_unique<NimbrelTest::PlayerWorld>(home.path() / "media");
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 600);
    gtk_window_present(GTK_WINDOW(window));
  }
  NimbrelTest::TempFolder home{"nimbrel-first-frame"};
  std::unique_ptr<NimbrelTest::PlayerWorld> world;
  GtkWidget* window = nullptr;
};

// Ended with the process, so that the server and the fakes stop with it.
Bench& bench() {
  static Bench shared;
  return shared;
}

// Seconds until the view shows its first frame; the benchmark fails after a minute.
double untilFirstFrame(WebKitWebView* view, Clock::time_point start, benchmark::State& state) {
  if (!NimbrelTest::iterateUntil([&] { return NimbrelTest::evaluateIn(view, kFirstFrame) == "true"; }, 60s))
    state.SkipWithError("no frame within a minute");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_VideoLinkToFirstFrame_Player(benchmark::State& state) {
  Bench& b = bench();
  if (!b.world->hasVideo()) return state.SkipWithError("the recordings hold no video");
  NimbrelTest::TempFolder folder{"nimbrel-first-frame-stores"};
  NimbrelTest::PlayerWorld::Stores stores{folder / "defaults.json"};
  for (auto _ : state) {
    // As in the application: the spare is ready before the link is followed.
    PlayerWebViewPool::shared().prewarm();
    NimbrelTest::iterateUntil([] { return false; }, 300ms);
    const Clock::time_point start = Clock::now();
    auto model = b.world->detail(b.world->videoID(), stores, [](const Platform::Url&) {});
    GtkWidget* player = playerWidget(model->player());
    gtk_window_set_child(GTK_WINDOW(b.window), player);
    state.SetIterationTime(untilFirstFrame(WEBKIT_WEB_VIEW(player), start, state));
    model->stop();
    gtk_window_set_child(GTK_WINDOW(b.window), nullptr);
  }
}

void BM_VideoLinkToFirstFrame_BareWebView(benchmark::State& state) {
  Bench& b = bench();
  if (!b.world->hasVideo()) return state.SkipWithError("the recordings hold no video");
  const std::string embed = pavonaAddress() + "/embed/" + b.world->videoID() + "?local=true&autoplay=1";
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, nullptr));
    g_object_unref(policies);
    gtk_window_set_child(GTK_WINDOW(b.window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), embed.c_str());
    state.SetIterationTime(untilFirstFrame(WEBKIT_WEB_VIEW(view), start, state));
    gtk_window_set_child(GTK_WINDOW(b.window), nullptr);
  }
}

// Side by side, alternating, so that a load on the machine falls on both alike.
BENCHMARK(BM_VideoLinkToFirstFrame_BareWebView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoLinkToFirstFrame_Player)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
