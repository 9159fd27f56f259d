/*
 * Drives BrowserModel without a real web view, network or waiting. The fixture supplies a web view
 * that only records calls, detail models that never receive metadata, and a clock moved by hand.
 * Tests load addresses or report navigation events, then look at the page shown, the published
 * page change and the recorded calls. Main loop turns matter: some work is put off to a later
 * turn, so tests let the loop run before they check it or advance the clock.
 */
#include "app/player/browser_model.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"
#include "tests/app/player/player_fakes.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel;
using NimbrelTest::FakePlayerPage;
using NimbrelTest::VirtualClock;

namespace {

const std::string kLocal = "http://127.0.0.1:38473";
const std::string kVideo = kLocal + "/watch?v=M4gD1WSo5mA";
const std::string kOtherVideo = kLocal + "/watch?v=dQw4w9WgXcQ";

// Records commands without acting on them. load() leaves `current` untouched and reports no event,
// so tests set the addresses and call the model's navigation callbacks themselves.
class FakeWebView final : public BrowserWebView {
 public:
  std::optional<std::string> url() const override { return current; }
  std::optional<std::string> backURL() const override { return back; }
  std::optional<std::string> forwardURL() const override { return forward; }
  void load(const std::string& u) override { calls.push_back("load " + u); }
  void goBack() override { calls.push_back("back"); }
  void goForward() override { calls.push_back("forward"); }
  void reload() override { calls.push_back("reload"); }
  void stopLoading() override { calls.push_back("stop"); }
  // Recorded as "pause" whatever the script is; the tests do not look at its text.
  void evaluate(const std::string&) override { calls.push_back("pause"); }

  std::optional<std::string> current, back, forward;
  std::vector<std::string> calls;
};

// Produces no value, so a detail model stays in its loading state. Yielding in each round keeps
// the main loop turning, and check() gives cancellation a place to take effect.
Platform::Task<VideoMetadata> never(const Platform::Cancellation& c) {
  while (true) {
    c.check();
    co_await Platform::yieldToMainLoop();
  }
}

class PageHost : public ::testing::Test {
 protected:
  PageHost() {
    VideoPrefetcher::Options options;
    prefetcher_ = std::make_unique<VideoPrefetcher>(options);
    BrowserModel::Services services{history_, {}, {}, {}, {}};
    // Together these rules sort local addresses three ways: videos get a detail model, /search and
    // /channel are native pages, and the rest, such as /feed, go to the web view.
    services.rules.isVideo = [](const Platform::Url& u) { return VideoRoute::from(u).has_value(); };
    services.rules.isNativePage = [](const Platform::Url& u) {
      return u.path() == "/search" || u.path() == "/channel";
    };
    // Builds a detail model on the fixture's own stores and clock, and passes on the host's
    // `navigate`, through which the detail page asks for another page.
    services.makeDetail = [this](VideoRoute route, std::function<void(const Platform::Url&)> navigate) {
      VideoDetailModel::Services s{
          history_, watchTime_, *prefetcher_, DetailVideoCache::none(), defaults_, clock_, {}, {}, {}, {}, {}, {}};
      s.fetchMetadata = [](const std::string&, AppLanguage, const Platform::Cancellation& c) { return never(c); };
      s.makePlayer = [](VideoDetailModel&) { return std::make_unique<FakePlayerPage>(); };
      s.navigate = std::move(navigate);
      auto model = std::make_unique<VideoDetailModel>(std::move(route), std::move(s));
      // Stays true once set, so one overlap of two details anywhere in a test is caught. host_ is
      // still null until the BrowserModel constructor has returned.
      createdWhileAnotherShown_ |= host_ && host_->videoDetail() != nullptr;
      // Plain pointers, since the host takes ownership of each model; they serve for counting and
      // for reaching the live one.
      models_.push_back(model.get());
      return model;
    };
    services.openExternally = [this](const std::string& u) { opened_.push_back(u); };
    services.invalidateNativePage = [this](const std::string& u) { invalidated_.push_back(u); };
    services.clock = &clock_;
    host_ = std::make_unique<BrowserModel>(web_, std::move(services));
  }

  void load(const std::string& url, BrowserPageDirection direction = BrowserPageDirection::new_(),
            std::optional<BrowserHistoryReplayDirection> replay = std::nullopt) {
    host_->load(*Platform::Url::parse(url), std::move(direction), replay);
  }

  // Turns the main loop `turns` times without waiting for anything.
  static void turn(int turns = 30) {
    // An idle source that is always ready keeps each loop iteration from blocking, so turning the
    // loop takes no real time even when nothing is pending.
    guint ticker = g_idle_add([](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // The condition counts its own evaluations and becomes true on the one numbered `turns`.
    Platform::iterateMainLoopUntil([&] { return --turns <= 0; });
    g_source_remove(ticker);
  }

  NimbrelTest::TempFolder folder_;
  // Declared ahead of history_ and watchTime_, which are constructed from it.
  Platform::UserDefaults defaults_{folder_ / "defaults.json"};
  WatchHistory history_{defaults_};
  WatchTimeStore watchTime_{defaults_, DayCalendar("UTC")};
  VirtualClock clock_;
  std::unique_ptr<VideoPrefetcher> prefetcher_;
  FakeWebView web_;
  // Only the last is alive: the page host destroys the others.
  std::vector<VideoDetailModel*> models_;
  bool createdWhileAnotherShown_ = false;
  std::vector<std::string> opened_;
  std::vector<std::string> invalidated_;
  // Last, so that it is destroyed first: the host and its detail model use the web view, clock,
  // stores and vectors above.
  std::unique_ptr<BrowserModel> host_;
};

TEST_F(PageHost, StartsAtHomeWithoutAPageChange) {
  EXPECT_TRUE(host_->showsHome());
  EXPECT_EQ(host_->title(), "Nimbrel");
  EXPECT_EQ(host_->pageChange(), BrowserPageChange{});
  // An empty title from the web view must not blank the application's own.
  host_->webViewTitleChanged(std::string());
  EXPECT_EQ(host_->title(), "Nimbrel");
}

TEST_F(PageHost, EveryLoadPublishesOneChangeAndOneDetailModelPlaysAtATime) {
  load(kVideo);
  ASSERT_EQ(models_.size(), 1u);
  EXPECT_EQ(host_->pageChange(), (BrowserPageChange{1, kVideo, BrowserPageDirection::new_()}));
  models_[0]->enterTheaterMode();
  load(kOtherVideo, BrowserPageDirection::backward());
  EXPECT_FALSE(createdWhileAnotherShown_) << "the old page is stopped before the new one exists";
  ASSERT_EQ(models_.size(), 2u);
  EXPECT_TRUE(host_->videoDetail()->playerTheaterMode()) << "theater mode carries over";
  EXPECT_EQ(host_->pageChange().sequence, 2);
  EXPECT_EQ(host_->pageChange().direction, BrowserPageDirection::backward());
  load(kLocal + "/search?q=a");
  EXPECT_EQ(host_->videoDetail(), nullptr);
  // nativeRoute() carries the whole address with its query, not just the path.
  EXPECT_EQ(host_->nativeRoute(), kLocal + "/search?q=a");
  EXPECT_EQ(web_.calls.back(), "stop") << "the web view is quietened, not loaded";
  load(kVideo);
  EXPECT_FALSE(host_->videoDetail()->playerTheaterMode()) << "a native page in between ends theater mode";
  host_->loadHome(BrowserPageDirection::new_());
  EXPECT_TRUE(host_->showsHome());
  // The fifth change: video, other video, search, video again, Home. Home has no address, hence
  // the nullopt.
  EXPECT_EQ(host_->pageChange(), (BrowserPageChange{5, std::nullopt, BrowserPageDirection::new_()}));
}

TEST_F(PageHost, DetailPageOpensAnotherVideoOnTheNextTurnNotUnderItsOwnFeet) {
  load(kVideo);
  // The player is told not to follow the link, because the host will open the video itself on a
  // later turn. Replacing the page at once would destroy the model in the middle of this call.
  ASSERT_FALSE(host_->videoDetail()->decidePolicy(kOtherVideo, true)) << "a link in the player";
  EXPECT_EQ(host_->pageChange().url, kVideo) << "the model is still running its own operation";
  Platform::iterateMainLoopUntil([&] { return host_->pageChange().url == kOtherVideo; });
  EXPECT_EQ(host_->videoDetail()->route().id, "dQw4w9WgXcQ");
}

// A view that lets go of the ending detail may open a page from there (the window's search
// field did): the nested page is the one shown, the outer load leaves it in place, and each
// detail ends once.
struct NestedShow {
  const char* name;
  std::string outer;   // what ends the detail ("" for Home)
  std::string nested;  // what the detailWillEnd handler opens ("" for Home)
  bool detailShown;
  std::optional<std::string> nativeRoute;
};

TEST_F(PageHost, APageOpenedWhileTheDetailEndsIsTheOneShown) {
  const std::string search = kLocal + "/search?q=a";
  // Each row names the page that ends the detail and the one opened from within that ending. The
  // expected values describe the nested page in every row, even when the outer one is Home.
  const std::vector<NestedShow> cases{
      {"the same page again", search, search, false, search},
      {"another page", search, kLocal + "/channel", false, kLocal + "/channel"},
      {"a video", search, kOtherVideo, true, std::nullopt},
      {"Home over a page", "", search, false, search},
      {"a page over Home", search, "", false, std::nullopt},
  };
  for (const NestedShow& c : cases) {
    SCOPED_TRACE(c.name);
    load(kVideo);
    ASSERT_NE(host_->videoDetail(), nullptr);
    int ends = 0;
    // Runs inside the outer load, while the host is still letting go of the detail, so the calls
    // below re-enter the host.
    sigc::connection nested = host_->detailWillEnd.connect([&] {
      ++ends;
      if (c.nested.empty()) {
        host_->loadHome(BrowserPageDirection::new_());
      } else {
        load(c.nested);
      }
    });
    if (c.outer.empty()) {
      host_->loadHome(BrowserPageDirection::new_());
    } else {
      load(c.outer);
    }
    // Needed before the reset at the end of the loop: in the "a video" row that load ends the
    // nested detail, which would run this handler again.
    nested.disconnect();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(host_->videoDetail() != nullptr, c.detailShown);
    EXPECT_EQ(host_->nativeRoute(), c.nativeRoute);
    EXPECT_EQ(host_->showsHome(), c.nested.empty());
    // `nested` doubles as the expected location, empty for Home.
    EXPECT_EQ(host_->location(), c.nested);
    if (host_->videoDetail()) {
      EXPECT_TRUE(host_->videoDetail()->active());
    }
    // Leaves a native page without a detail, so every row starts from the same state.
    load(kLocal + "/search?q=reset");
  }
}

TEST_F(PageHost, HistoryReplayStepsTheWebViewInsteadOfLoading) {
  web_.current = kLocal + "/b";
  web_.back = kLocal + "/a";
  web_.forward = kLocal + "/c";
  // The address matches the web view's back entry, so one step back is enough and the page is not
  // loaded afresh.
  load(kLocal + "/a", BrowserPageDirection::backward(), BrowserHistoryReplayDirection::backward);
  EXPECT_EQ(web_.calls.back(), "back");
  load(kLocal + "/c", BrowserPageDirection::forward(), BrowserHistoryReplayDirection::forward);
  EXPECT_EQ(web_.calls.back(), "forward");
  // Backward was asked for, but the back entry is /a and not /c, so stepping would show the wrong
  // page; the host loads the address instead.
  load(kLocal + "/c", BrowserPageDirection::backward(), BrowserHistoryReplayDirection::backward);
  EXPECT_EQ(web_.calls.back(), "load " + kLocal + "/c");
  web_.calls.clear();
  // /b is already the current page: nothing is sent to the web view, and no load is left pending
  // that would never finish.
  load(kLocal + "/b", BrowserPageDirection::backward(), BrowserHistoryReplayDirection::backward);
  EXPECT_TRUE(web_.calls.empty());
  EXPECT_EQ(host_->pendingWebPageURL(), std::nullopt);
}

TEST_F(PageHost, RedirectedPageReplacesTheRequestedEntry) {
  load(kLocal + "/feed");
  // Stands for a server redirect: /feed was requested, but the web view ended up elsewhere.
  web_.current = kLocal + "/feed/popular";
  host_->didFinishNavigation();
  // The change is of the replace kind and names the requested address, so a history built from
  // these changes can swap that entry rather than gain a second one.
  EXPECT_EQ(host_->pageChange(),
            (BrowserPageChange{2, kLocal + "/feed/popular", BrowserPageDirection::replace(kLocal + "/feed")}));
  // A repeated finish for the same address publishes nothing new.
  host_->didFinishNavigation();
  EXPECT_EQ(host_->pageChange().sequence, 2);
}

TEST_F(PageHost, NavigationsInsideWebPagesFollowThePolicy) {
  load(kLocal + "/feed");
  host_->didFinishNavigation();
  // False keeps the web view where it is. Someone followed this link, so it goes to the external
  // opener, and the page shown here stays.
  EXPECT_FALSE(host_->decidePolicy("https://example.org/x", true, NavigationType::linkActivated));
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.org/x"});
  EXPECT_FALSE(host_->showsHome());
  EXPECT_FALSE(host_->decidePolicy("https://example.org/y", true, NavigationType::other));
  EXPECT_EQ(opened_.size(), 1u) << "a script navigation elsewhere is refused";
  // An ordinary server page may go ahead in the web view, and the new address is published at the
  // same time.
  EXPECT_TRUE(host_->decidePolicy(kLocal + "/trending", true, NavigationType::linkActivated));
  EXPECT_EQ(host_->pageChange().url, kLocal + "/trending");
  // Refused in the web view because the host shows the video in a detail model instead; the
  // server's root below likewise becomes the native Home.
  EXPECT_FALSE(host_->decidePolicy(kVideo, true, NavigationType::linkActivated));
  EXPECT_NE(host_->videoDetail(), nullptr);
  EXPECT_FALSE(host_->decidePolicy(kLocal + "/", false, NavigationType::linkActivated));
  EXPECT_TRUE(host_->showsHome());
}

TEST_F(PageHost, ReloadActsOnWhatIsShown) {
  host_->reload();
  EXPECT_TRUE(host_->showsHome()) << "a web view that never loaded shows home";
  load(kLocal + "/channel");
  host_->reload();
  // A native page reloads by discarding its stored result and raising this sequence.
  EXPECT_EQ(host_->nativePageReloadSequence(), 1);
  EXPECT_EQ(invalidated_, std::vector<std::string>{kLocal + "/channel"});
  // Gives the web view a page of its own; at the top of the test it had none, and reload() kept
  // Home.
  web_.current = kLocal + "/feed";
  load(kLocal + "/feed");
  host_->didFailNavigation(false, "offline");
  EXPECT_EQ(host_->errorMessage(), "offline");
  host_->reload();
  EXPECT_EQ(host_->errorMessage(), std::nullopt);
  EXPECT_EQ(web_.calls.back(), "reload");
  // The first argument marks a cancelled load, which must not show up as an error.
  host_->didFailNavigation(true, "cancelled");
  EXPECT_EQ(host_->errorMessage(), std::nullopt);
}

TEST_F(PageHost, LoadStillUnderWayAfterSixtySecondsStopsWithTheTimeOutMessage) {
  load(kLocal + "/feed");
  host_->didStartProvisionalNavigation();
  // Lets work queued by the start run before the clock moves, so that the limit is measured from
  // the start of the load.
  turn();
  // Just short of the limit; the further 0.1 below brings the total to exactly 60 seconds.
  clock_.advance(59.9);
  turn();
  EXPECT_EQ(host_->errorMessage(), std::nullopt);
  web_.calls.clear();
  clock_.advance(0.1);
  turn();
  EXPECT_EQ(web_.calls, std::vector<std::string>{"stop"});
  EXPECT_EQ(host_->errorMessage(), std::string(BrowserModel::kTimedOutMessage));
  EXPECT_EQ(host_->pendingWebPageURL(), std::nullopt);
  // The stop reports the load as cancelled, which changes nothing; a new load clears the message.
  host_->didFailNavigation(true, "cancelled");
  EXPECT_EQ(host_->errorMessage(), std::string(BrowserModel::kTimedOutMessage));
  host_->didStartProvisionalNavigation();
  EXPECT_EQ(host_->errorMessage(), std::nullopt);
}

TEST_F(PageHost, LoadThatEndsOrIsLeftInTimeIsNeverStopped) {
  // Ways for a load to stop being under way. In the last one the first load is cancelled after 30
  // seconds and a second one finishes, so neither may leave a limit running.
  const std::vector<std::pair<std::string, std::function<void()>>> ends{
      {"finished", [this] { host_->didFinishNavigation(); }},
      {"failed", [this] { host_->didFailNavigation(false, "offline"); }},
      {"left for home", [this] { host_->loadHome(BrowserPageDirection::new_()); }},
      {"left for a native page", [this] { load(kLocal + "/search?q=a"); }},
      {"replaced by the next load", [this] {
         clock_.advance(30);
         turn();
         host_->didFailNavigation(true, "cancelled");
         host_->didStartProvisionalNavigation();
         host_->didFinishNavigation();
       }}};
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    load(kLocal + "/feed");
    host_->didStartProvisionalNavigation();
    turn();
    end();
    // Loading and leaving a page record calls of their own, so the list is emptied to show only
    // what the passing time causes.
    web_.calls.clear();
    // Twice the limit, enough for any wait left over from the load to run out.
    clock_.advance(120);
    turn();
    EXPECT_TRUE(web_.calls.empty());
    EXPECT_NE(host_->errorMessage(), std::string(BrowserModel::kTimedOutMessage));
  }
}

TEST_F(PageHost, PlayedServerPageIsRecordedWithoutTheServersTitleSuffix) {
  load(kLocal + "/watchlater");
  // The id is taken from the /embed/ path of the reporting address, not from the page the host has
  // loaded, which is /watchlater.
  host_->receiveVideoPlaying(R"({"title":"A film - Pavona"})", true, kLocal + "/embed/M4gD1WSo5mA");
  ASSERT_EQ(history_.entries().size(), 1u);
  EXPECT_EQ(history_.entries()[0].id, "M4gD1WSo5mA");
  EXPECT_EQ(history_.entries()[0].title, "A film");
  // Each report breaks one condition: it is not flagged as main, comes from another port, has a
  // path that is no video, has an empty title, or carries an additional member in its JSON.
  for (auto [json, main, url] : std::vector<std::tuple<std::string, bool, std::string>>{
           {R"({"title":"x"})", false, kVideo},
           {R"({"title":"x"})", true, "http://127.0.0.1:8080/watch?v=dQw4w9WgXcQ"},
           {R"({"title":"x"})", true, kLocal + "/search?v=dQw4w9WgXcQ"},
           {R"({"title":""})", true, kOtherVideo},
           {R"({"title":"x","n":1})", true, kOtherVideo}}) {
    host_->receiveVideoPlaying(json, main, url);
  }
  EXPECT_EQ(history_.entries().size(), 1u);
  host_->loadHome(BrowserPageDirection::new_());
  host_->receiveVideoPlaying(R"({"title":"x"})", true, kOtherVideo);
  EXPECT_EQ(history_.entries().size(), 1u) << "nothing while home is shown";
}

}  // namespace
