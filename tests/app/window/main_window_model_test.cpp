#include "app/window/main_window_model.hpp"

#include "tests/app/window/manual_timers.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel::Window;
using namespace std::chrono_literals;

namespace {

const std::string kBase = "http://127.0.0.1:38473";
const std::string kVideo = "dQw4w9WgXcQ";
const std::string kWatch = kBase + "/watch?v=" + kVideo;
const std::string kFolderA = "AAAAAAAA-0000-0000-0000-000000000000";
const std::string kFolderB = "BBBBBBBB-0000-0000-0000-000000000000";

// The window's model with a page host and services that record what they are asked.
struct Window {
  NimbrelTest::ManualTimers timers;
  ServiceCase state = ServiceCase::ready;
  std::set<std::string> cached;
  std::set<std::string> folders{kFolderA, kFolderB};
  std::optional<NativeSearchPage> shownSearch;
  bool hasDetail = false;
  bool theater = false;
  bool subscriptionsLoaded = true;
  std::vector<std::string> calls;
  // The player web views prepared, after which page load (nothing loaded: -1).
  std::vector<long> prewarms;
  MainWindowModel model;

  explicit Window(bool sidebar = true) : model(environment(), timers, sidebar) {}

  MainWindowModel::Environment environment() {
    MainWindowModel::Environment env;
    env.load = [this](const std::string& url, std::optional<ReplayDirection> replay) {
      calls.push_back("load " + url +
                      (replay == ReplayDirection::backward  ? " backward"
                       : replay == ReplayDirection::forward ? " forward"
                                                            : ""));
    };
    env.loadHome = [this] { calls.push_back("loadHome"); };
    env.reload = [this] { calls.push_back("reload"); };
    env.shownSearchPage = [this] { return shownSearch; };
    env.hasVideoDetail = [this] { return hasDetail; };
    env.theaterMode = [this] { return theater; };
    env.setTheaterMode = [this](bool on) {
      calls.push_back(on ? "enterTheater" : "exitTheater");
      theater = on;
      model.theaterModeChanged(on);
    };
    env.serviceState = [this] { return state; };
    env.startServices = [this] { calls.push_back("start"); };
    env.cachedVideoIDs = [this] { return cached; };
    env.folderExists = [this](const std::string& id) { return folders.contains(id); };
    env.reloadFolders = [this] { calls.push_back("reloadFolders"); };
    env.reloadHome = [this] { calls.push_back("reloadHome"); };
    env.subscriptionsLoaded = [this] { return subscriptionsLoaded; };
    env.checkChannelUpdates = [this] { calls.push_back("check"); };
    env.receiveBrowserRequests = [this] { calls.push_back("inbox"); };
    env.resignSearchEditor = [this] { calls.push_back("resign"); };
    env.prewarmPlayer = [this] {
      long loads = -1;
      for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].starts_with("load ")) loads = static_cast<long>(i);
      prewarms.push_back(loads);
    };
    return env;
  }

  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> without(const std::string& name) {
    std::vector<std::string> kept;
    for (std::string& call : take())
      if (call != name) kept.push_back(std::move(call));
    return kept;
  }
};

using Calls = std::vector<std::string>;

TEST(MainWindowOpening, TypedTextOpensItsPageAndTheFieldShowsWhatWasMeant) {
  Window w;
  w.model.submit("  cute cats  ");
  const std::string search = kBase + "/search?q=cute%20cats";
  EXPECT_EQ(w.model.navigation().current(), AppDestination::page(search));
  EXPECT_EQ(w.model.query(), "cute cats");
  EXPECT_EQ(w.take(), (Calls{"resign", "load " + search}));

  // A platform link: the field keeps the link as typed, on every later showing of the page.
  const std::string link = "https://youtu.be/" + kVideo;
  w.model.submit(link);
  EXPECT_EQ(w.model.query(), link);
  w.model.goHome();
  EXPECT_EQ(w.model.query(), "");
  w.model.goBack();
  EXPECT_EQ(w.model.query(), link);
  // Opened again from text that is no platform link, the page forgets the typed link.
  w.model.submit(kWatch);
  w.model.goHome();
  w.model.goBack();
  EXPECT_EQ(w.model.query(), "");
}

// Autoplay or a link in the page moves the page host on by itself: the history follows it, the
// search field keeps the link the user typed.
TEST(MainWindowOpening, APageTheHostMovedToLeavesTheFieldAlone) {
  using D = BrowserPageChange::Direction;
  Window w;
  const std::string link = "https://youtu.be/" + kVideo;
  w.model.submit(link);
  const std::string watched = w.model.navigation().current().value();
  w.model.synchronizeBrowserPage({1, watched, D::newPage, {}});  // the echo of the opening
  EXPECT_EQ(w.model.query(), link);
  const std::string next = kBase + "/watch?v=9bZkp7q19f0";
  for (const BrowserPageChange& change :
       {BrowserPageChange{2, next, D::newPage, {}}, BrowserPageChange{3, kBase + "/search?q=next", D::newPage, {}},
        BrowserPageChange{4, next, D::backward, {}},
        BrowserPageChange{5, kBase + "/watch?v=kJQP7kiw5Fk", D::replace, next},
        BrowserPageChange{6, std::nullopt, D::newPage, {}}}) {
    w.model.synchronizeBrowserPage(change);
    EXPECT_EQ(w.model.query(), link) << change.sequence;
  }
  EXPECT_TRUE(w.model.navigation().current().isHome());
}

TEST(MainWindowOpening, SubmittingTheShownSearchReloadsIt) {
  Window w;
  w.model.submit("cats");
  const auto entries = w.model.navigation().entries();
  w.take();
  w.shownSearch = NativeSearchPage{"cats", 1};
  w.model.submit(" cats ");
  EXPECT_EQ(w.take(), Calls{"reload"});
  EXPECT_EQ(w.model.navigation().entries(), entries);

  // Another page number of the same search: a new entry.
  w.shownSearch = NativeSearchPage{"cats", 2};
  w.model.submit("cats");
  EXPECT_EQ(w.take(), (Calls{"resign", "load " + kBase + "/search?q=cats"}));
  // Blank text and text the router refuses open nothing.
  w.model.submit("   ");
  EXPECT_TRUE(w.take().empty());
}

struct ImmediateCase {
  std::string url;
  ServiceCase state;
  bool cached;
  bool immediate;
};

TEST(MainWindowOpening, PagesThatNeedTheServicesWaitForThem) {
  const std::vector<ImmediateCase> cases{
      {kBase + "/search?q=x", ServiceCase::ready, false, true},
      {kBase + "/search?q=x", ServiceCase::starting, false, false},
      {kBase + "/channel/UCabc", ServiceCase::idle, false, true},
      {kWatch, ServiceCase::failed, true, true},
      {kWatch, ServiceCase::failed, false, false},
      {kBase + "/playlist?list=PL1", ServiceCase::idle, false, false},
  };
  for (const ImmediateCase& c : cases) {
    Window w;
    w.state = c.state;
    if (c.cached) w.cached.insert(kVideo);
    w.model.selectFolder(kFolderA);
    w.take();
    w.model.open(AppDestination::page(c.url));
    if (c.immediate) {
      EXPECT_EQ(w.take(), (Calls{"resign", "load " + c.url})) << c.url;
      EXPECT_FALSE(w.model.pendingPageLoad()) << c.url;
    } else {
      EXPECT_EQ(w.take(), (Calls{"resign", "start"})) << c.url;
      EXPECT_EQ(w.model.pendingPageLoad(), (PendingPageLoad{c.url, std::nullopt})) << c.url;
    }
    EXPECT_FALSE(w.model.selectedFolderID()) << c.url;
  }
}

TEST(MainWindowOpening, AWaitingPageLoadsWhenTheServicesAreReadyUnlessHomeOrAFolderCameFirst) {
  Window w;
  w.state = ServiceCase::starting;
  const std::string search = kBase + "/search?q=x";
  w.model.open(AppDestination::page(search));
  w.model.refreshCurrentPage();
  EXPECT_EQ(w.take(), (Calls{"resign", "start", "start"}));
  w.state = ServiceCase::ready;
  w.model.serviceStateChanged(ServiceCase::ready);
  EXPECT_EQ(w.take(), Calls{"load " + search});

  Window home;
  home.state = ServiceCase::starting;
  home.model.open(AppDestination::page(search));
  home.model.goHome();
  EXPECT_FALSE(home.model.pendingPageLoad());
  Window folder;
  folder.state = ServiceCase::starting;
  folder.model.open(AppDestination::page(search));
  folder.model.selectFolder(kFolderB);
  EXPECT_FALSE(folder.model.pendingPageLoad());
  // A folder that is gone leaves the waiting page.
  folder.model.open(AppDestination::page(search));
  folder.model.show(AppDestination::folder("GONE"));
  EXPECT_TRUE(folder.model.pendingPageLoad());
}

TEST(MainWindowOpening, BackAndForwardSkipDeletedFolders) {
  Window w;
  w.model.selectFolder(kFolderA);
  w.model.selectFolder(kFolderB);
  w.model.submit("cats");
  w.folders.erase(kFolderB);
  w.take();
  w.model.goBack();
  EXPECT_EQ(w.model.selectedFolderID(), kFolderA);
  EXPECT_EQ(w.model.navigation().index(), 1);
  w.model.goForward();
  EXPECT_EQ(w.model.navigation().index(), 3);
  EXPECT_EQ(w.without("resign"), (Calls{"loadHome", "load " + kBase + "/search?q=cats forward"}));
  // The skipped entry stays in the history.
  EXPECT_EQ(w.model.navigation().entries().size(), 4u);

  // Forward over nothing but deleted folders: the index ends on the last entry, nothing shown.
  Window ahead;
  ahead.model.selectFolder(kFolderA);
  ahead.model.selectFolder(kFolderB);
  ahead.model.goBack();
  ahead.model.goBack();
  ahead.folders.clear();
  ahead.take();
  ahead.model.goForward();
  EXPECT_EQ(ahead.model.navigation().index(), 2);
  EXPECT_FALSE(ahead.model.navigation().canStepForward());
  EXPECT_EQ(ahead.without("resign"), Calls{});
  // A folder that is gone is not recorded either.
  ahead.model.selectFolder(kFolderA);
  EXPECT_EQ(ahead.model.navigation().entries().size(), 3u);
}

TEST(MainWindowOpening, ReloadFollowsTheCurrentEntry) {
  Window w;
  w.model.refreshCurrentPage();
  w.model.selectFolder(kFolderA);
  w.take();
  w.model.refreshCurrentPage();
  w.model.submit("cats");
  w.take();
  w.model.refreshCurrentPage();
  EXPECT_EQ(w.take(), Calls{"reload"});
  Window home;
  home.model.refreshCurrentPage();
  EXPECT_EQ(home.take(), Calls{"reloadHome"});
  home.model.selectFolder(kFolderA);
  home.take();
  home.model.refreshCurrentPage();
  EXPECT_EQ(home.take(), Calls{"reloadFolders"});
}

TEST(MainWindowOpening, PageChangesOfThePageHostMoveTheHistory) {
  using D = BrowserPageChange::Direction;
  Window w;
  const std::string one = kBase + "/search?q=one", two = kBase + "/search?q=two";
  w.model.submit("one");
  w.model.synchronizeBrowserPage({1, one, D::newPage, {}});  // the echo of the opening
  w.model.submit("two");
  EXPECT_EQ(w.model.navigation().entries().size(), 3u);
  w.model.synchronizeBrowserPage({2, one, D::backward, {}});
  EXPECT_EQ(w.model.navigation().index(), 1);
  w.model.synchronizeBrowserPage({3, two, D::forward, {}});
  EXPECT_EQ(w.model.navigation().index(), 2);
  const std::string three = kBase + "/search?q=three";
  w.model.synchronizeBrowserPage({4, three, D::replace, two});
  EXPECT_EQ(w.model.navigation().current(), AppDestination::page(three));
  EXPECT_EQ(w.model.navigation().entries().size(), 3u);
  // A replace from an address that is not current is a visit.
  w.model.synchronizeBrowserPage({5, two, D::replace, one});
  EXPECT_EQ(w.model.navigation().entries().size(), 4u);
  // The page host's initial value and every change while a folder shows are ignored.
  const auto before = w.model.navigation();
  w.model.synchronizeBrowserPage({0, one, D::newPage, {}});
  w.model.selectFolder(kFolderA);
  const auto withFolder = w.model.navigation();
  w.model.synchronizeBrowserPage({6, std::nullopt, D::newPage, {}});
  EXPECT_EQ(w.model.navigation(), withFolder);
  EXPECT_EQ(withFolder.entries().size(), before.entries().size() + 1);
}

TEST(MainWindowOpening, DeletingTheShownFolderGoesHome) {
  Window w;
  w.model.selectFolder(kFolderA);
  w.model.folderIDsChanged({kFolderA});
  EXPECT_EQ(w.model.selectedFolderID(), kFolderA);
  w.model.folderIDsChanged({kFolderB});
  EXPECT_FALSE(w.model.selectedFolderID());
  EXPECT_TRUE(w.model.navigation().current().isHome());
}

TEST(MainWindowOpening, SharedLinksAndSavedVideosOpenTheirWatchPage) {
  Window w;
  EXPECT_FALSE(w.model.openSharedLink("https://www.youtube.com/watch?v=" + kVideo));
  EXPECT_TRUE(w.model.openSharedLink("nimbrel://open?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3D" + kVideo));
  EXPECT_EQ(w.model.navigation().current(), AppDestination::page(kWatch));
  const auto before = w.model.navigation();
  w.model.openSavedVideo("bad id!");
  EXPECT_EQ(w.model.navigation(), before);
  w.model.goHome();
  w.model.openSavedVideo(kVideo);
  EXPECT_EQ(w.model.navigation().current(), AppDestination::page(kWatch));
}

TEST(MainWindowTimers, TheStartupCheckFollowsTheLastReadyBy8Seconds) {
  // Ready when the window appears.
  Window w;
  w.model.appear();
  w.take();
  w.timers.advance(7999ms);
  EXPECT_EQ(w.without("inbox"), Calls{});
  w.timers.advance(1ms);
  EXPECT_EQ(w.without("inbox"), Calls{"check"});

  // Ready twice within 8 s: one check, 8 s after the second.
  Window twice;
  twice.state = ServiceCase::starting;
  twice.model.appear();
  twice.state = ServiceCase::ready;
  twice.model.serviceStateChanged(ServiceCase::ready);
  twice.timers.advance(5s);
  twice.model.serviceStateChanged(ServiceCase::ready);
  twice.timers.advance(7s);
  EXPECT_EQ(twice.without("inbox"), Calls{"start"});
  twice.timers.advance(1s);
  EXPECT_EQ(twice.without("inbox"), Calls{"check"});

  // Gone within 8 s: no check.
  Window gone;
  gone.model.appear();
  gone.timers.advance(3s);
  gone.model.disappear();
  gone.timers.advance(10s);
  EXPECT_EQ(gone.without("inbox"), Calls{"start"});
}

// The spare player is prepared whenever the window finds the services ready: when it appears
// while they run, and when they become ready (after the page that waited for them has gone to
// the page host).
TEST(MainWindowTimers, ThePlayerIsPreparedWheneverTheWindowFindsTheServicesReady) {
  Window w;
  w.model.appear();
  EXPECT_EQ(w.prewarms, std::vector<long>{-1});

  Window waiting;
  waiting.state = ServiceCase::starting;
  waiting.model.appear();
  EXPECT_EQ(waiting.prewarms, std::vector<long>{});
  waiting.model.open(AppDestination::page(kWatch));
  waiting.take();
  waiting.model.serviceStateChanged(ServiceCase::failed);
  EXPECT_EQ(waiting.prewarms, std::vector<long>{});
  waiting.state = ServiceCase::ready;
  waiting.model.serviceStateChanged(ServiceCase::ready);
  EXPECT_EQ(waiting.take(), Calls{"load " + kWatch});
  EXPECT_EQ(waiting.prewarms, std::vector<long>{0});
}

TEST(MainWindowTimers, ChecksWaitForLoadedSubscriptionsAndTheInboxRunsEverySecond) {
  Window w;
  w.subscriptionsLoaded = false;
  w.model.appear();
  EXPECT_EQ(w.take(), (Calls{"start", "inbox"}));
  w.timers.advance(900s);
  const Calls calls = w.take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "inbox"), 900);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "check"), 0);
  w.subscriptionsLoaded = true;
  w.timers.advance(900s);
  EXPECT_EQ(w.without("inbox"), Calls{"check"});
  w.state = ServiceCase::failed;
  w.model.checkForChannelUpdates();
  EXPECT_EQ(w.without("inbox"), Calls{});
}

TEST(MainWindowTheater, TheSidebarAndTheaterModeFollowEachOther) {
  // Closing the sidebar with a video shown enters theater mode; opening it leaves it.
  Window w;
  w.hasDetail = true;
  w.model.toggleSidebar();
  EXPECT_EQ(w.take(), Calls{"enterTheater"});
  EXPECT_TRUE(w.model.playerTheaterMode());
  w.model.toggleSidebar();
  EXPECT_EQ(w.take(), Calls{"exitTheater"});
  EXPECT_TRUE(w.model.sidebarExpanded());
  EXPECT_FALSE(w.model.sidebarStateBeforeTheater());

  // Theater from the player closes the sidebar and leaving it reopens it.
  Window player;
  player.hasDetail = true;
  player.theater = true;
  player.model.theaterModeChanged(true);
  EXPECT_FALSE(player.model.sidebarExpanded());
  EXPECT_EQ(player.take(), Calls{});
  player.theater = false;
  player.model.theaterModeChanged(false);
  EXPECT_TRUE(player.model.sidebarExpanded());

  // A sidebar that was closed stays closed after theater mode.
  Window closed(false);
  closed.hasDetail = true;
  closed.theater = true;
  closed.model.theaterModeChanged(true);
  closed.theater = false;
  closed.model.theaterModeChanged(false);
  EXPECT_FALSE(closed.model.sidebarExpanded());

  // Closing the window in theater mode restores the sidebar.
  Window leaving;
  leaving.hasDetail = true;
  leaving.theater = true;
  leaving.model.theaterModeChanged(true);
  leaving.model.disappear();
  EXPECT_TRUE(leaving.model.sidebarExpanded());

  // Without a video, or with a folder shown, the sidebar only toggles.
  Window plain;
  plain.model.toggleSidebar();
  plain.hasDetail = true;
  plain.model.selectFolder(kFolderA);
  plain.take();
  plain.model.toggleSidebar();
  EXPECT_EQ(plain.take(), Calls{});
}

}  // namespace
