// The native pages' costs. Needs a display and a session bus for the page cases:
//   ninja -C <build dir> native_pages_bench
//   NIMBREL_GUI_ARTEFACTS=/tmp tests/app/views/run_gui.sh <build dir>/bench/app/native_pages_bench
//
// - ImageCacheMemoryHit / ImageCacheDiskHit / ImageCacheMiss: one thumbnail from memory, from
//   the disk tier (decoded to check it), and downloaded from a loopback server and stored.
// - ChannelGrid2000Scroll: a channel page of 2,000 videos (from its disk copy) scrolled from top
//   to bottom in a window; the counter "built" is how many cards the grid made.
// - CachedSearchPageReopen: a search page whose results are in the page cache, built, loaded
//   and drawn once (the time to its first frame).
// - KeptSearchPageReopen: the same page opened again from the kept pages (NativePageViewCache)
//   after another page was shown: the time to its first frame, against the case above.
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/platform/notice_center.hpp"
#include "app/views/native_page_view.hpp"
#include "app/views/native_page_view_cache.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/gui_waits.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/init.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <chrono>

using namespace Nimbrel;

namespace {

std::string png() { return NimbrelTest::solidPng(0x3a6ea5ff); }

// Runs the store's coroutine to its end from plain code: it is spawned in a task group, and the
// main loop is turned here until `out` is set. A failed load gives an empty string.
std::string load(Pages::ImageCacheStore& store, const std::string& url) {
  std::optional<std::string> out;
  Platform::TaskGroup group;
  group.spawn([&](std::shared_ptr<Platform::Cancellation> c) -> Platform::Task<void> {
    // The inner lambda captures nothing and takes all it needs as parameters. A coroutine's frame
    // keeps its parameters, while captures live in the closure object, which is gone after this
    // call. The two references hold because load() waits below for the result.
    return [](Pages::ImageCacheStore& s, std::string u, std::optional<std::string>& o,
              std::shared_ptr<Platform::Cancellation> keep) -> Platform::Task<void> {
      try {
        o = co_await s.data(u, true, *keep);
      } catch (...) {
        // A failure must set the result too, or the wait in load() would have nothing to end it.
        o = std::string();
      }
    }(store, url, out, std::move(c));
  });
  Platform::iterateMainLoopUntil([&] { return out.has_value(); });
  return *out;
}

// Turns the main loop for at least count × 16 ms, so frames(10) takes 160 ms or more. It waits on
// a timer and not on the frame clock, so it lets time pass for drawing but doesn't prove that a
// frame was drawn.
void frames(int count) {
  for (int i = 0; i < count; ++i) {
    bool done = false;
    g_timeout_add(
        16,
        [](gpointer d) {
          *static_cast<bool*>(d) = true;
          // One shot: the timer holds the address of the local `done`, which is gone after this
          // round.
          return G_SOURCE_REMOVE;
        },
        &done);
    Platform::iterateMainLoopUntil([&] { return done; });
  }
}

void ImageCacheMemoryHit(benchmark::State& state) {
  NimbrelTest::TempFolder folder("image-bench");
  NimbrelTest::LoopbackServer server;
  const std::string image = png();
  server.handle("/a.png", [&](const auto&) { return NimbrelTest::LoopbackServer::Reply{200, {}, image, "image/png"}; });
  Pages::ImageCacheStore store({folder.path() / "cache"});
  // Fills the store before the timed loop. Each timed load still includes spawning the task and
  // turning the main loop, as in the other two image cases, so the differences between the three
  // come from the store.
  load(store, server.url("/a.png"));
  for (auto _ : state) benchmark::DoNotOptimize(load(store, server.url("/a.png")));
}

void ImageCacheDiskHit(benchmark::State& state) {
  NimbrelTest::TempFolder folder("image-bench");
  NimbrelTest::LoopbackServer server;
  const std::string image = png();
  server.handle("/a.png", [&](const auto&) { return NimbrelTest::LoopbackServer::Reply{200, {}, image, "image/png"}; });
  Pages::ImageCacheStore store({folder.path() / "cache"});
  load(store, server.url("/a.png"));
  for (auto _ : state) {
    // Timed along with the load. Without it the second and later rounds would measure the memory
    // tier again.
    store.dropMemory();
    benchmark::DoNotOptimize(load(store, server.url("/a.png")));
  }
}

void ImageCacheMiss(benchmark::State& state) {
  NimbrelTest::TempFolder folder("image-bench");
  NimbrelTest::LoopbackServer server;
  const std::string image = png();
  server.handle("/a.png", [&](const auto&) { return NimbrelTest::LoopbackServer::Reply{200, {}, image, "image/png"}; });
  Pages::ImageCacheStore store({folder.path() / "cache"});
  // Makes each address new to the store: /a.png?n=0, then ?n=1 and so on. The count starts again
  // at 0 when the library calls this function again, but the folder and the store are new then
  // too.
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(load(store, server.url("/a.png?n=" + std::to_string(n++))));
}

// What a page needs, in an order that matters: `folder` comes first because the stores' paths are
// built from it, and so it is destroyed last. Pages get pointers and references to these members,
// so a page must be gone before its Window.
struct Window {
  NimbrelTest::TempFolder folder{"pages-bench"};
  Library::FavoritesStore favorites{folder.path() / "favorites.json"};
  Library::ChannelSubscriptionStore subscriptions{folder.path() / "subscriptions.json"};
  Pages::ChannelPageCache channels{folder.path() / "ChannelMetadata"};
  Pages::SearchResultsCache searches;
  Pages::PlaylistPageCache playlists;
  Pages::ImageCacheStore images{{folder.path() / "images"}};
  Gtk::Window window;

  // Each call points at the same three caches, so whatever a case stores in them beforehand is
  // there for the pages it builds. The language must match the one the case stored under.
  Pages::NativePageModel::Dependencies deps() {
    Pages::NativePageModel::Dependencies d;
    d.language = AppLanguage::english;
    d.searchCache = &searches;
    d.playlistCache = &playlists;
    d.channelCache = &channels;
    return d;
  }
};

void ChannelGrid2000Scroll(benchmark::State& state) {
  Window w;
  const auto route = *Pages::NativePageRoute::from("http://127.0.0.1:38473/channel/UCbench");
  Pages::NativeChannel channel;
  channel.author = "Bench";
  channel.authorId = "UCbench";
  for (int i = 0; i < 2000; ++i) {
    char id[12];
    // One letter and ten digits make 11 characters, which with the closing null fill the 12 bytes
    // exactly: 7 gives v0000000007.
    std::snprintf(id, sizeof id, "v%010d", i);
    channel.latestVideos.push_back({id, "Video " + std::to_string(i), {}, {}, i, {}, {}, "1 day ago", 100 + i});
  }
  // Saved before the page is built, under the channel of the page's own route and the language
  // from deps(), so that the page can find it.
  w.channels.saveRefreshedChannel(channel, *route.channel(), AppLanguage::english);
  Views::NativePageView page(route, w.favorites, w.subscriptions, {}, w.deps(), w.images);
  w.window.set_default_size(1200, 860);
  w.window.set_child(page);
  w.window.present();
  // With the service not ready, the channel awaited below has to come from the saved copy.
  page.setServiceReady(false);
  Platform::iterateMainLoopUntil([&] { return page.model().channel().has_value(); });
  frames(10);
  Gtk::ScrolledWindow* scroller = nullptr;
  // Looks only at the page's direct children; the last scrolled window among them is taken.
  for (Gtk::Widget* child = page.get_first_child(); child; child = child->get_next_sibling())
    if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(child)) scroller = s;
  for (auto _ : state) {
    auto adjustment = scroller->get_vadjustment();
    // One page height a step, with the upper bound read anew each time because it may change as
    // the grid is laid out. With an upper bound of 10,000 and a page of 800, y runs from 0 to
    // 9,600 in 13 steps. Together with the return to the top that is 14 waits, so at least 224 ms
    // of the time is waiting.
    for (double y = 0; y < adjustment->get_upper(); y += adjustment->get_page_size()) {
      adjustment->set_value(y);
      frames(1);
    }
    // Back to the top, so that the next iteration scrolls the same way; this is timed too.
    adjustment->set_value(0);
    frames(1);
  }
  // Read once after the loop, so it covers the first layout and all iterations together, not a
  // single pass.
  state.counters["built"] = static_cast<double>(page.builtCardCount());
  state.counters["cards"] = 2000;
}

// Twenty video results.
std::vector<Pages::NativeSearchResult> searchResults() {
  std::vector<Pages::NativeSearchResult> results;
  for (int i = 0; i < 20; ++i) {
    Pages::NativeSearchResult r;
    r.type = "video";
    char id[12];
    std::snprintf(id, sizeof id, "s%010d", i);
    r.videoId = id;
    r.title = "Result " + std::to_string(i);
    results.push_back(r);
  }
  return results;
}

void CachedSearchPageReopen(benchmark::State& state) {
  Window w;
  const auto route = *Pages::NativePageRoute::from("http://127.0.0.1:38473/search?q=bench");
  const std::vector<Pages::NativeSearchResult> results = searchResults();
  // Stored under the same query and language that the page will ask for, so each new page in the
  // loop can load without a server.
  w.searches.store({results, 2, true, std::nullopt}, *route.search(), AppLanguage::english);
  w.window.set_default_size(1200, 860);
  w.window.present();
  for (auto _ : state) {
    auto page = std::make_unique<Views::NativePageView>(route, w.favorites, w.subscriptions,
                                                        Views::NativePageView::Actions{}, w.deps(), w.images);
    w.window.set_child(*page);
    page->setServiceReady(true);
    // Drawn from the cache at once: the first frame after building it.
    bool drawn = false;
    // The callback runs on the page's next frame clock tick. Returning false removes it after that
    // one call, so it doesn't touch `drawn` once the local is gone.
    page->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
      drawn = true;
      return false;
    });
    Platform::iterateMainLoopUntil([&] { return drawn; });
    // The figure only means something if the cache alone filled the page by then; otherwise the
    // case is reported as an error.
    if (page->model().phase() != Pages::NativePageModel::Phase::loaded) state.SkipWithError("not loaded at once");
    // Takes the page out of the window before the unique_ptr destroys it at the end of the round.
    // Both are part of the timed round.
    w.window.unset_child();
  }
}

void KeptSearchPageReopen(benchmark::State& state) {
  Window w;
  const auto route = *Pages::NativePageRoute::from("http://127.0.0.1:38473/search?q=bench");
  const auto other = *Pages::NativePageRoute::from("http://127.0.0.1:38473/search?q=other");
  const std::vector<Pages::NativeSearchResult> results = searchResults();
  w.searches.store({results, 2, true, std::nullopt}, *route.search(), AppLanguage::english);
  w.searches.store({results, 2, true, std::nullopt}, *other.search(), AppLanguage::english);
  w.window.set_default_size(1200, 860);
  w.window.present();
  // Declared before `kept`, which is built on it, so that it is destroyed after it.
  NoticeCenter notices;
  Views::NativePageViewCache kept(notices);
  w.window.set_child(kept);
  // Shows the page for a route and waits for its next frame. The factory is for a route with no
  // kept page yet; the page then belongs to `kept`, and the returned pointer is only borrowed.
  const auto open = [&](const Pages::NativePageRoute& r) {
    Views::NativePageView& page = kept.show(r, [&] {
      return std::make_unique<Views::NativePageView>(r, w.favorites, w.subscriptions, Views::NativePageView::Actions{},
                                                     w.deps(), w.images);
    });
    page.setServiceReady(true);
    bool drawn = false;
    page.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
      drawn = true;
      return false;
    });
    Platform::iterateMainLoopUntil([&] { return drawn; });
    return &page;
  };
  // Both pages built once, the other one on screen.
  open(route);
  open(other);
  for (auto _ : state) {
    Views::NativePageView* page = open(route);
    if (page->model().phase() != Pages::NativePageModel::Phase::loaded) state.SkipWithError("not loaded at once");
    state.PauseTiming();
    // Puts the other page back on screen, so that the next round is again a reopening and not a
    // page already shown. It is paused out of the time.
    open(other);
    state.ResumeTiming();
  }
  // `kept` is destroyed before `w`, so the window lets go of it first.
  w.window.unset_child();
}

}  // namespace

int main(int argc, char** argv) {
  // No Gtk::Application is made here, so GTK and then gtkmm's own type wrapping are set up by hand
  // before the first widget.
  gtk_init();
  Gtk::init_gtkmm_internals();
  benchmark::RegisterBenchmark("ImageCacheMemoryHit", ImageCacheMemoryHit);
  benchmark::RegisterBenchmark("ImageCacheDiskHit", ImageCacheDiskHit);
  benchmark::RegisterBenchmark("ImageCacheMiss", ImageCacheMiss);
  // A fixed count, since each pass waits at least 16 ms for every step of the scroll.
  benchmark::RegisterBenchmark("ChannelGrid2000Scroll", ChannelGrid2000Scroll)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CachedSearchPageReopen", CachedSearchPageReopen)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KeptSearchPageReopen", KeptSearchPageReopen)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
