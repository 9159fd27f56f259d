/*
 * Runs one window as a loop between model_ and browser_: the model asks for pages and services
 * through the callbacks environment() builds, and browser_ answers through `changed`, which
 * pageHostChanged() turns into history entries and a theater flag for the model. browser_ and
 * prefetcher_ are null until makePageHost() builds them on the first load, and again after
 * endPageHost(), so code that can run at such times tests browser_ or goes through detail().
 * Detail models are borrowed from browser_, so observeDetail(nullptr) has to run before one is
 * destroyed.
 */
#include "app/shell/window_controller.hpp"

#include "app/library/browser_extension_inbox.hpp"
#include "app/pages/native_page_route.hpp"
#include "app/pages/page_caches.hpp"
#include "app/platform/settings_table.hpp"
#include "app/routing/video_route.hpp"
#include "app/shell/app_delegate.hpp"
#include "app/shell/app_shell.hpp"
#include "app/shell/video_details.hpp"
#include "app/video_cache/video_cache_store.hpp"

namespace Nimbrel::Shell {

namespace {

using Window::AppDestination;

bool readSidebarExpanded(const Platform::UserDefaults& defaults) {
  // Settings that cannot be read leave the sidebar expanded instead of stopping the window from
  // being made.
  try {
    return Platform::read(defaults, Platform::Settings::sidebarExpanded);
  } catch (const std::exception&) {
    return true;
  }
}

Window::BrowserPageChange::Direction windowDirection(BrowserPageDirection::Kind kind) {
  switch (kind) {
    case BrowserPageDirection::Kind::backward: return Window::BrowserPageChange::Direction::backward;
    case BrowserPageDirection::Kind::forward: return Window::BrowserPageChange::Direction::forward;
    case BrowserPageDirection::Kind::replace: return Window::BrowserPageChange::Direction::replace;
    case BrowserPageDirection::Kind::new_: break;
  }
  return Window::BrowserPageChange::Direction::newPage;
}

}  // namespace

WindowController::WindowController(AppShell& shell, WindowSurfaces& surfaces)
    : shell_(shell),
      surfaces_(surfaces),
      favorites_(shell.services().dataRoot() / "favorites.json"),
      subscriptions_(shell.services().dataRoot() / "subscriptions.json"),
      notifications_(shell.services().dataRoot() / "channel-notifications.json", nullptr),
      history_(shell.defaults()),
      detailCache_(shell.videoCache()),
      cacheStatus_(shell.videoCache()),
      model_(environment(), timers_, readSidebarExpanded(shell.defaults())) {}

WindowController::~WindowController() {
  // The handlers in connections_ go first, so that none of them calls into the controller while it
  // is torn down. endPageHost() still emits detailWillEnd, which views need to let go of the
  // detail model.
  for (sigc::connection& c : connections_) c.disconnect();
  endPageHost();
}

std::optional<VideoRoute> WindowController::shownVideo() const {
  // A folder covers the detail page, so its video does not count as shown even though the detail
  // model still exists.
  if (model_.selectedFolderID() || !detail()) return std::nullopt;
  return detail()->route();
}

std::set<std::string> WindowController::cachedVideoIDs() const {
  std::set<std::string> ids;
  for (const auto& [id, entry] : shell_.videoCache().entries()) ids.insert(id);
  return ids;
}

VideoPrefetcher::Options WindowController::prefetchOptions() const {
  VideoPrefetcher::Options options;
  // Looked up at each call instead of copied once, so a video cached later counts too.
  options.isLocallyCached = [this](const std::string& videoID) {
    return shell_.videoCache().entries().contains(videoID);
  };
  return options;
}

Window::MainWindowModel::Environment WindowController::environment() {
  // Called from the constructor while browser_, prefetcher_ and tasks_ do not exist yet: building
  // the callbacks may capture `this` but must not touch those members.
  Window::MainWindowModel::Environment env;
  env.load = [this](const std::string& url, std::optional<Window::ReplayDirection> replay) {
    shell_.trace("show page " + url);
    const auto address = Platform::Url::parse(url);
    if (!address) return;
    // The page is loaded with the new-page direction in either case; a replay passes its own
    // direction beside that, so the page host can tell a step back or forward from a fresh visit.
    std::optional<BrowserHistoryReplayDirection> direction;
    if (replay)
      direction = *replay == Window::ReplayDirection::backward ? BrowserHistoryReplayDirection::backward
                                                               : BrowserHistoryReplayDirection::forward;
    makePageHost().load(*address, BrowserPageDirection::new_(), direction);
  };
  env.loadHome = [this] {
    // No page host is made for this: without one, pageHostShowsHome() is already true.
    if (browser_) browser_->loadHome(BrowserPageDirection::new_());
    shell_.trace(model_.selectedFolderID() ? "show folder " + *model_.selectedFolderID() : "show home");
  };
  env.reload = [this] {
    if (browser_) browser_->reload();
    shell_.trace("reload page");
  };
  env.shownSearchPage = [this]() -> std::optional<Window::NativeSearchPage> {
    // This test also covers a null browser_, which the next line dereferences.
    if (pageHostShowsHome()) return std::nullopt;
    return Window::NativeSearchPage::from(browser_->location());
  };
  env.hasVideoDetail = [this] { return shownVideo().has_value(); };
  env.theaterMode = [this] { return detail() && detail()->playerTheaterMode(); };
  env.setTheaterMode = [this](bool on) {
    if (!detail()) return;
    if (on) {
      detail()->enterTheaterMode();
    } else {
      detail()->exitTheaterMode();
    }
  };
  env.serviceState = [this] { return shell_.services().state().stateCase(); };
  env.startServices = [this] { shell_.services().start(); };
  // A video with an offline copy opens from it whatever the services do.
  env.cachedVideoIDs = [this] { return cachedVideoIDs(); };
  env.folderExists = [this](const std::string& id) { return favorites_.folder(id) != nullptr; };
  env.reloadFolders = [this] { favorites_.reload(); };
  env.reloadHome = [this] {
    subscriptions_.reload();
    history_.reload();
  };
  env.subscriptionsLoaded = [this] { return subscriptions_.isLoaded(); };
  env.prewarmPlayer = [this] { surfaces_.prewarmPlayer(); };
  env.checkChannelUpdates = [this] {
    const auto channels = subscriptions_.channels();
    tasks_.spawn([this, channels](std::shared_ptr<Platform::Cancellation> cancellation) {
      return checkChannels(channels, std::move(cancellation));
    });
  };
  env.receiveBrowserRequests = [this] {
    Library::BrowserExtensionInbox::process(favorites_, shell_.services().dataRoot() / "BrowserBridge",
                                            [this](const std::string& url) {
                                              shell_.trace("inbox opens " + url);
                                              model_.open(AppDestination::page(url));
                                            });
  };
  env.resignSearchEditor = [this] { surfaces_.resignSearchEditor(); };
  return env;
}

// The coroutine keeps its arguments, the cancellation among them, for as long as it runs.
Platform::Task<void> WindowController::checkChannels(std::vector<Library::ChannelSubscription> channels,
                                                     std::shared_ptr<Platform::Cancellation> cancellation) {
  co_await notifications_.checkForUpdates(std::move(channels), std::chrono::seconds(900), true,
                                          std::chrono::milliseconds(250), *cancellation);
}

void WindowController::loadStores() {
  LocalServiceManager& services = shell_.services();
  // The handlers are connected before the reloads at the end, so that changes announced by the
  // first read reach model_. A second call would connect them all twice.
  connections_.push_back(model_.sidebarExpandedChanged.connect([this](bool expanded) {
    // A failed write costs only the remembered setting; the sidebar itself has already changed.
    try {
      shell_.defaults().set(Platform::Settings::sidebarExpanded.key, expanded);
    } catch (const std::exception&) {
    }
  }));
  connections_.push_back(services.stateChanged.connect(
      [this](const LocalServiceManager::State& s) { model_.serviceStateChanged(s.stateCase()); }));
  connections_.push_back(favorites_.changed.connect([this] {
    std::vector<std::string> ids;
    for (const auto& f : favorites_.folders()) ids.push_back(f.id);
    model_.folderIDsChanged(ids);
  }));
  // Compares the ids with the last list seen, so a change that leaves them alone starts no update
  // check. Beginning from an empty list, [] starts none, [a, b] starts one, [a, b] again none, and
  // [b, a] one, because order counts.
  connections_.push_back(subscriptions_.changed.connect([this, channelIDs = std::vector<std::string>()]() mutable {
    std::vector<std::string> ids;
    for (const auto& c : subscriptions_.channels()) ids.push_back(c.id);
    if (ids == channelIDs) return;
    channelIDs = ids;
    model_.checkForChannelUpdates();
  }));
  favorites_.reload();
  subscriptions_.reload();
  notifications_.reload();
}

void WindowController::reloadStores() {
  favorites_.reload();
  subscriptions_.reload();
  history_.reload();
}

void WindowController::openPendingChannelNotification() {
  Platform::UserDefaults& defaults = shell_.defaults();
  const auto id = defaults.string(Platform::Settings::pendingChannelNotificationVideoID.key);
  if (!id) return;
  const auto url = VideoRoute::watchURL(*id);
  if (!url) return;
  // Removed before the page opens, so a second call finds no id and opens nothing.
  defaults.remove(Platform::Settings::pendingChannelNotificationVideoID.key);
  notifications_.markVideoRead(*id);
  model_.open(AppDestination::page(url->string()));
}

void WindowController::openChannelNotification(const Library::ChannelUpdateNotification& notification) {
  model_.setShowsChannelNotifications(false);
  if (const auto url = notification.videoURL()) model_.open(AppDestination::page(*url));
}

void WindowController::restartServices() {
  LocalServiceManager& services = shell_.services();
  services.stop();
  // Set between stop and start, so that the new run does not begin from the old one's last state,
  // such as failed.
  services.setState(LocalServiceManager::State::idle());
  services.start();
}

void WindowController::endPageHost() {
  // The order matters: the observer lets go first, the views are told while the detail model still
  // exists, then browser_ goes with that model, and prefetcher_ last because detail models are
  // given a reference to it. Without a page host no detailWillEnd is emitted.
  observeDetail(nullptr);
  if (browser_) detailWillEnd.emit();
  browser_.reset();
  prefetcher_.reset();
}

// The page host and its web view, made when the first page opens: the web view's processes
// start only then.
BrowserModel& WindowController::makePageHost() {
  if (browser_) return *browser_;
  // Made before browser_, since makeDetail() dereferences prefetcher_ for each detail model.
  prefetcher_ = std::make_unique<VideoPrefetcher>(shell_.services(), prefetchOptions());
  BrowserWebView& webView = surfaces_.makePageWebView();
  BrowserModel::Services hosted{history_, {}, {}, {}, {}};
  hosted.rules.isVideo = [](const Platform::Url& url) { return VideoRoute::from(url).has_value(); };
  hosted.rules.isNativePage = [](const Platform::Url& url) {
    return Pages::NativePageRoute::from(url, localServerURL()).has_value();
  };
  hosted.makeDetail = [this](VideoRoute route, std::function<void(const Platform::Url&)> navigate) {
    return makeDetail(std::move(route), std::move(navigate));
  };
  hosted.openExternally = [this](const std::string& url) {
    shell_.trace("open externally " + url);
    surfaces_.openExternally(url);
  };
  hosted.invalidateNativePage = [this](const std::string& url) {
    const auto route = Pages::NativePageRoute::from(url);
    if (!route) return;
    if (const auto* search = route->search()) shell_.searchResults().invalidate(*search);
    if (const auto* playlist = route->playlist()) shell_.playlistPages().invalidate(*playlist);
  };
  browser_ = std::make_unique<BrowserModel>(webView, std::move(hosted));
  surfaces_.pageHostMade(*browser_);
  connections_.push_back(browser_->changed.connect([this] { pageHostChanged(); }));
  connections_.push_back(browser_->detailWillEnd.connect([this] {
    // Cleared while the old model is still alive: otherwise a new model placed at the same address
    // would equal detailObserved_ and would not be observed.
    observeDetail(nullptr);
    detailWillEnd.emit();
  }));
  return *browser_;
}

// A detail model as the page host makes them: its record and comments from the local server,
// its player from the window, its offline copy from the shell's cache, and the companion's
// readiness from the services.
std::unique_ptr<VideoDetailModel> WindowController::makeDetail(VideoRoute route,
                                                               std::function<void(const Platform::Url&)> navigate) {
  LocalServiceManager& services = shell_.services();
  VideoDetailModel::Services s{history_,
                               shell_.watchTimes(),
                               *prefetcher_,
                               detailCache_,
                               shell_.defaults(),
                               PlayerClock::system(),
                               fetchVideoMetadata(),
                               fetchVideoComments(),
                               {},
                               {},
                               {},
                               std::move(navigate)};
  // True only while the services are ready and the companion is not yet. In other states nobody is
  // told to wait, and a failure shows through servicesFailed instead.
  s.readiness.needsWait = [&services] {
    return services.state().stateCase() == LocalServiceManager::State::Case::ready && !services.companionReady();
  };
  s.readiness.servicesFailed = [&services] {
    return services.state().stateCase() == LocalServiceManager::State::Case::failed;
  };
  // Takes the cancellation by value, so that the coroutine's frame owns a share of it while
  // waitForPlaybackReady() uses the reference.
  s.readiness.wait = [&services](std::chrono::milliseconds timeout,
                                 std::shared_ptr<Platform::Cancellation> cancellation) -> Platform::Task<bool> {
    co_return co_await services.waitForPlaybackReady(timeout, *cancellation);
  };
  // Has to come before `s` is moved into the model, which gets its player from what the window
  // fills in here.
  surfaces_.preparePlayer(s);
  return std::make_unique<VideoDetailModel>(std::move(route), std::move(s));
}

// The page host's page changes go into the window's history.
void WindowController::pageHostChanged() {
  const BrowserPageChange& change = browser_->pageChange();
  // `changed` can also fire for a page already recorded, so only a higher sequence enters the
  // history: with 3 synced, another signal at 3 is skipped and 4 is passed on. This comes before
  // observeDetail() and pageChanged, so that listeners find the model's history current.
  if (change.sequence > pageSequenceSynced_) {
    pageSequenceSynced_ = change.sequence;
    Window::BrowserPageChange synced{change.sequence, change.url, windowDirection(change.direction.kind), {}};
    if (change.direction.kind == BrowserPageDirection::Kind::replace) synced.previousURL = change.direction.replacedURL;
    model_.synchronizeBrowserPage(synced);
  }
  observeDetail(browser_->videoDetail());
  pageChanged.emit();
  tracePage();
}

// The shown video's theater flag reaches the window model.
void WindowController::observeDetail(VideoDetailModel* shown) {
  if (shown == detailObserved_) return;
  detailConnection_.disconnect();
  detailObserved_ = shown;
  if (shown)
    detailConnection_ = shown->changed.connect([this] {
      // Asks for the current detail model again instead of using `shown`, which the page host may
      // no longer show. Comparing the flags first keeps an unchanged one from being reported to
      // model_ again.
      VideoDetailModel* current = detail();
      if (!current) return;
      if (current->playerTheaterMode() != model_.playerTheaterMode())
        model_.theaterModeChanged(current->playerTheaterMode());
      detailChanged.emit();
    });
  // Sent at once, since `changed` tells only of later changes; without a detail model the flag is
  // false.
  model_.theaterModeChanged(shown && shown->playerTheaterMode());
}

// One line of --trace for each page the page host shows.
void WindowController::tracePage() {
  std::string line;
  // Home leaves the line empty. That is remembered but not traced, so coming back to the same page
  // after home is traced again, while repeated signals for one page give one line.
  if (!browser_ || browser_->showsHome()) {
    line.clear();
  } else if (const VideoDetailModel* shown = browser_->videoDetail()) {
    line = "video page " + shown->route().id;
  } else if (browser_->nativeRoute()) {
    line = "native page " + *browser_->nativeRoute();
  } else if (!browser_->location().empty()) {
    line = "web page " + browser_->location();
  }
  if (line == pageTraced_) return;
  pageTraced_ = line;
  if (!line.empty()) shell_.trace(line);
}

}  // namespace Nimbrel::Shell
