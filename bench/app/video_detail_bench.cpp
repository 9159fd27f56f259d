// The video detail page's costs, each beside a reference run of the same texts in plain
// labels (the ratio is what counts). Needs a display, a session bus and PostgreSQL:
//   ninja -C <build dir> video_detail_bench app_bundle
//   NIMBREL_GUI_ARTEFACTS=/tmp tests/app/views/run_gui.sh <build dir>/bench/app/video_detail_bench
//
// - DetailPage / DetailPageReference: the page of a recorded video as the real server answers
//   it (in front of the fake platform), with the first page of comments of the recorded video
//   with the most comments, built and drawn to its first frame; the reference puts the same
//   title, description and comments into a box of labels.
// - CommentList500Scroll / CommentList500ScrollReference: 500 comments scrolled from top to
//   bottom a page at a time; "built" counts the rows the lazy list made (the rest of the list
//   is never built). The reference scrolls a box holding all 500 rows.
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/player/video_cache_status.hpp"
#include "app/views/video_detail_view.hpp"
#include "tests/app/player/detail_model_rig.hpp"
#include "tests/app/views/recorded_detail.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

using namespace Nimbrel;

namespace {

// Lets the main loop run for about count times 16 ms, one timer after another. This is elapsed
// time, not a count of frames actually drawn.
void frames(int count) {
  for (int i = 0; i < count; ++i) {
    bool done = false;
    g_timeout_add(
        16,
        [](gpointer d) {
          *static_cast<bool*>(d) = true;
          // Removing the source after one shot matters: the timer holds a pointer to this
          // iteration's done, which is gone once the wait below ends.
          return G_SOURCE_REMOVE;
        },
        &done);
    Platform::iterateMainLoopUntil([&] { return done; });
  }
}

// The two members may come from different videos: the record from the page video, the comments
// from the most commented one.
struct Recorded {
  VideoMetadata record;
  VideoComments comments;
};

// Asked of the real server once per run.
const Recorded& recorded() {
  // The static runs the lambda on the first call only. The server and the platform end with it, so
  // later calls cost nothing but a reference.
  static const Recorded answer = [] {
    TestSupport::FakePlatform platform;
    StartupTest::ReadyServer server(platform.environment(), {},
                                    "domain: \"127.0.0.1\"\nexternal_port: 38473\nhttps_only: false\n",
                                    StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
    ApiTest::make_tables(server);
    VideoAPI::ClientOptions options;
    // The client connects to the port the server reports, not to the external_port in the
    // configuration text.
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server.port()));
    const VideoAPI::Client client(options);
    const auto details = NimbrelTest::recordedDetails(client);
    const auto* page = NimbrelTest::pageVideo(details);
    const auto* commented = NimbrelTest::mostCommented(details);
    if (!page || !commented) throw std::runtime_error("the server answered no recorded video with its comments");
    // Copied out because page and commented point into details, which dies with the lambda.
    return Recorded{*page->record, *commented->comments};
  }();
  return answer;
}

// Parameters are taken by value so that they live in the coroutine's frame; a reference could
// dangle by the time the task is run.
Platform::Task<VideoMetadata> answerRecord(VideoMetadata record) { co_return record; }
Platform::Task<VideoComments> answerComments(VideoComments comments) { co_return comments; }

// One detail page in its own window, with everything it needs. The rig is declared first because
// the favourites and images take their paths from its folder, and so it is also destroyed last.
struct Page {
  NimbrelTest::DetailModelRig rig;
  Library::FavoritesStore favorites{rig.folder / "favorites.json"};
  Pages::ImageCacheStore images{{rig.folder / "images"}};
  Gtk::Window window;
  // Not owned here: the view is a managed widget, held by the window once set as its child.
  Views::VideoDetailView* view = nullptr;

  Page(const VideoMetadata& record, const VideoComments& comments) {
    // Both handlers keep their own copies and ignore their arguments, so the same answer comes
    // back for any id, language or continuation, without a network request.
    rig.open(
        record.videoId,
        [record](const std::string&, AppLanguage, const Platform::Cancellation&) { return answerRecord(record); },
        [comments](const std::string&, const std::optional<std::string>&, AppLanguage, const Platform::Cancellation&) {
          return answerComments(comments);
        });
    window.set_default_size(1280, 860);
    // An empty drawing area fills the player's slot, so no video playback enters the figures.
    auto* player = Gtk::make_managed<Gtk::DrawingArea>();
    view = Gtk::make_managed<Views::VideoDetailView>(Views::VideoDetailView::Inputs{
        *rig.model, favorites, rig.cache, VideoCacheStatus::none(), GTK_WIDGET(player->gobj()), {}, images, {}, {}});
    window.set_child(*view);
    window.present();
  }
  // Runs before any member is destroyed, while the model, favourites and images handed to the view
  // still exist.
  ~Page() { window.destroy(); }

  // Comments are asked for only once the metadata is there, and the frame is awaited only once
  // both are in the model.
  void loadAndDraw() {
    Platform::iterateMainLoopUntil([&] { return rig.model->metadata().has_value(); });
    rig.model->loadComments();
    Platform::iterateMainLoopUntil([&] { return rig.model->commentsLoaded(); });
    bool drawn = false;
    view->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
      drawn = true;
      // Returning false drops the callback after one tick, so it cannot write to drawn after this
      // function has returned.
      return false;
    });
    Platform::iterateMainLoopUntil([&] { return drawn; });
  }
};

void DetailPage(benchmark::State& state) {
  // Fetched before the loop, so starting the server is not timed. Building the page and tearing it
  // down both are.
  const Recorded& r = recorded();
  for (auto _ : state) {
    Page page(r.record, r.comments);
    page.loadAndDraw();
  }
  state.counters["comments"] = static_cast<double>(r.comments.comments.size());
}

// Returns a managed box that the caller must put into a container. A missing description still
// gets a label, with empty text.
Gtk::Box& plainTexts(const VideoMetadata& record, const std::vector<VideoComment>& comments) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  for (const std::string& text : {record.title, record.description.value_or("")}) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->set_wrap(true);
    box->append(*l);
  }
  for (const auto& c : comments) {
    auto* l = Gtk::make_managed<Gtk::Label>(c.author + "\n" + c.content);
    l->set_wrap(true);
    box->append(*l);
  }
  return *box;
}

void DetailPageReference(benchmark::State& state) {
  const Recorded& r = recorded();
  for (auto _ : state) {
    Gtk::Window window;
    // The same size as the window in Page, so both sides lay out their text in an equal space.
    window.set_default_size(1280, 860);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_child(plainTexts(r.record, r.comments.comments));
    window.set_child(*scroller);
    window.present();
    bool drawn = false;
    scroller->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
      drawn = true;
      return false;
    });
    Platform::iterateMainLoopUntil([&] { return drawn; });
    window.destroy();
  }
}

// Repeats the recorded comments in turn: with 20 recorded, number 20 is the first again. The page
// must hold at least one, since the index is taken modulo its size.
VideoComments fiveHundred(const VideoComments& recordedPage) {
  VideoComments many;
  for (std::size_t i = 0; many.comments.size() < 500; ++i) {
    VideoComment c = recordedPage.comments[i % recordedPage.comments.size()];
    // The running number keeps ids distinct between repeats of one comment.
    c.commentId += "-" + std::to_string(i);
    many.comments.push_back(std::move(c));
  }
  return many;
}

void scrollThrough(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  // The bounds are read again at each step, because a lazy list may change its estimated height as
  // rows are built.
  for (double y = 0; y < adjustment->get_upper() - adjustment->get_page_size(); y += adjustment->get_page_size()) {
    adjustment->set_value(y);
    frames(1);
  }
  // Back to the top, so that the next iteration covers the same way.
  adjustment->set_value(0);
  frames(1);
}

// Searches depth first, the widget itself before its children, and returns the first match or
// null.
Gtk::ScrolledWindow* scrollerIn(Gtk::Widget& widget) {
  if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(&widget)) return s;
  for (Gtk::Widget* c = widget.get_first_child(); c; c = c->get_next_sibling())
    if (auto* s = scrollerIn(*c)) return s;
  return nullptr;
}

void CommentList500Scroll(benchmark::State& state) {
  const Recorded& r = recorded();
  Page page(r.record, fiveHundred(r.comments));
  page.loadAndDraw();
  // Lets pending layout settle before timing; only the scrolling is measured.
  frames(10);
  Gtk::ScrolledWindow* scroller = scrollerIn(*page.view);
  for (auto _ : state) scrollThrough(scroller->get_vadjustment());
  state.counters["built"] = static_cast<double>(page.view->builtCommentRows());
  state.counters["comments"] = 500;
}

void CommentList500ScrollReference(benchmark::State& state) {
  const Recorded& r = recorded();
  const VideoComments many = fiveHundred(r.comments);
  Gtk::Window window;
  window.set_default_size(1280, 860);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_child(plainTexts(r.record, many.comments));
  window.set_child(*scroller);
  window.present();
  frames(10);
  for (auto _ : state) scrollThrough(scroller->get_vadjustment());
  // A constant, since plainTexts makes a label for every comment up front.
  state.counters["built"] = 500;
  window.destroy();
}

}  // namespace

int main(int argc, char** argv) {
  // No Gtk::Application is used, so GTK and gtkmm's wrappers must be set up by hand before the
  // first widget.
  gtk_init();
  Gtk::init_gtkmm_internals();
  benchmark::RegisterBenchmark("DetailPage", DetailPage)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DetailPageReference", DetailPageReference)->Unit(benchmark::kMillisecond);
  // A fixed count, as one pass already waits through many 16 ms timers.
  benchmark::RegisterBenchmark("CommentList500Scroll", CommentList500Scroll)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CommentList500ScrollReference", CommentList500ScrollReference)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
