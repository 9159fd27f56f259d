/*
 * Turns requests from the user, the page host and the window's observers into one destination at a
 * time. Opening goes through `open`, which records the destination and then calls `show`; `step`
 * moves the history itself and calls `show` directly, while `synchronizeBrowserPage` changes the
 * history and loads nothing. A page that cannot open yet waits in pendingPageLoad_ until
 * `serviceStateChanged` reports ready. Clearing or setting selectedFolderID_ also decides whether
 * page changes from the host are taken or ignored.
 */
#include "app/window/main_window_model.hpp"

#include "app/library/library_files.hpp"
#include "app/routing/url_routing.hpp"
#include "app/routing/video_route.hpp"

#include <charconv>

namespace Nimbrel::Window {

namespace {

// Relies on the service's address being a valid URL, since the parse result is dereferenced
// directly.
Platform::Url instanceURL() { return *Platform::Url::parse(LocalServiceManager::pavonaURL()); }

std::optional<Platform::Url> localPage(std::string_view text) {
  std::optional<Platform::Url> url = Platform::Url::parse(text);
  if (!url || !url->sameOrigin(instanceURL())) return std::nullopt;
  return url;
}

// The result points into the caller's text, which must outlive it. For "  ab " first is 2 and the
// last non-blank is 3, so the length is 3 - 2 + 1 = 2.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<NativeSearchPage> NativeSearchPage::from(std::string_view text) {
  const std::optional<Platform::Url> url = localPage(text);
  if (!url || url->path() != "/search") return std::nullopt;
  NativeSearchPage page;
  bool hasQuery = false;
  for (const Platform::QueryItem& item : url->queryItems()) {
    // The first "q" with a value wins and later ones are ignored, whereas a later valid "page"
    // replaces an earlier one.
    if (item.name == "q" && !hasQuery && item.value) {
      page.query = *item.value;
      hasQuery = true;
    } else if (item.name == "page" && item.value) {
      std::int64_t number = 0;
      const std::string& value = *item.value;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      // The whole value must be a number of at least 1. "2x", "0", an empty value and an
      // overflowing one all leave the page number as it was.
      if (error == std::errc() && end == value.data() + value.size() && number >= 1) page.page = number;
    }
  }
  if (!hasQuery) return std::nullopt;
  return page;
}

bool isNativeChannelPage(std::string_view text) {
  const std::optional<Platform::Url> url = localPage(text);
  // "/channel/" has 9 characters, so a longer path is needed for there to be an id.
  return url && url->path().starts_with("/channel/") && url->path().size() > 9;
}

// An address that neither parses nor leads to a video route has to wait for the services, as does
// a video missing from the cached ids.
bool canOpenPageImmediately(std::string_view url, bool serviceReady, const std::set<std::string>& cachedVideoIDs) {
  if (serviceReady) return true;
  if (isNativeChannelPage(url)) return true;
  const std::optional<Platform::Url> parsed = Platform::Url::parse(url);
  if (!parsed) return false;
  const std::optional<VideoRoute> route = VideoRoute::from(*parsed);
  return route && cachedVideoIDs.contains(route->id);
}

std::string toolbarQuery(const AppDestination& destination, const std::optional<std::string>& typedLink) {
  if (!destination.isPage()) return {};
  if (typedLink) return *typedLink;
  if (const auto search = NativeSearchPage::from(destination.value())) return search->query;
  return {};
}

MainWindowModel::MainWindowModel(Environment environment, Timers& timers, bool sidebarExpanded)
    : env_(std::move(environment)), timers_(timers), sidebarExpanded_(sidebarExpanded) {}

void MainWindowModel::setQuery(std::string text) {
  // An equal text sends no signal, so a view that writes the query back on `changed` does not
  // loop.
  if (query_ == text) return;
  query_ = std::move(text);
  publish();
}

void MainWindowModel::setShowsChannelNotifications(bool shows) {
  if (showsChannelNotifications_ == shows) return;
  showsChannelNotifications_ = shows;
  publish();
}

std::string MainWindowModel::queryFor(const AppDestination& destination) const {
  // Only pages are looked up, because the map's keys are page addresses and a folder id must not
  // be matched against them.
  const auto typed =
      destination.isPage() ? submittedYouTubeLinks_.find(destination.value()) : submittedYouTubeLinks_.end();
  return toolbarQuery(destination, typed == submittedYouTubeLinks_.end() ? std::nullopt : std::optional(typed->second));
}

// False is returned only for a folder that no longer exists, which lets `step` go on to the next
// entry.
bool MainWindowModel::show(const AppDestination& destination, std::optional<ReplayDirection> replay) {
  env_.resignSearchEditor();
  switch (destination.kind()) {
    case AppDestination::Case::page: {
      const std::string& url = destination.value();
      query_ = queryFor(destination);
      // Cleared before the load, because synchronizeBrowserPage drops the host's page changes
      // while a folder is selected.
      selectedFolderID_.reset();
      const bool ready = env_.serviceState() == ServiceCase::ready;
      if (canOpenPageImmediately(url, ready, env_.cachedVideoIDs())) {
        // A page still waiting from before is dropped, or serviceStateChanged would later load it
        // over this one.
        pendingPageLoad_.reset();
        env_.load(url, replay);
      } else {
        // There is one waiting page at most: a newer one takes its place. The replay direction is
        // kept for the later load.
        pendingPageLoad_ = PendingPageLoad{url, replay};
        env_.startServices();
      }
      break;
    }
    case AppDestination::Case::home:
      query_.clear();
      selectedFolderID_.reset();
      pendingPageLoad_.reset();
      env_.loadHome();
      break;
    case AppDestination::Case::folder:
      // Tested before the query, the selection or the waiting page is touched, so they stay as
      // they were. The signal is still sent, as the caller has already moved the history.
      if (!env_.folderExists(destination.value())) {
        publish();
        return false;
      }
      query_.clear();
      // Set before loadHome, so that a change to home published by the host is ignored and does
      // not push the folder out of its place in the history.
      selectedFolderID_ = destination.value();
      pendingPageLoad_.reset();
      env_.loadHome();
      break;
  }
  publish();
  return true;
}

void MainWindowModel::open(const AppDestination& destination) {
  // The history changes first, so the `changed` sent by `show` covers both steps.
  navigation_.visit(destination);
  show(destination);
}

void MainWindowModel::openPage(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return;
  const std::optional<Platform::Url> destination = URLRouting::destination(t, instanceURL());
  if (!destination) return;
  const std::string url = destination->string();
  // The typed text is stored under the resolved address before `open`, since `show` reads it back
  // through queryFor. Any other input leading to the same address erases it, so an old link does
  // not reappear in the field.
  if (URLRouting::youtubeDestination(t, instanceURL()))
    submittedYouTubeLinks_[url] = std::string(t);
  else
    submittedYouTubeLinks_.erase(url);
  open(AppDestination::page(url));
}

void MainWindowModel::submit(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (!t.empty()) {
    if (const auto destination = URLRouting::destination(t, instanceURL())) {
      const auto wanted = NativeSearchPage::from(destination->string());
      const auto shown = env_.shownSearchPage();
      // Submitting the search already on screen reloads it. The page number counts too: the same
      // words wanted at page 1 while page 2 is shown open as a new destination.
      if (wanted && shown && *wanted == *shown) {
        env_.reload();
        return;
      }
    }
  }
  openPage(text);
}

void MainWindowModel::selectFolder(const std::string& folderID) {
  // Tested here as well as in `show`, so that an unknown folder never enters the history.
  if (!env_.folderExists(folderID)) return;
  open(AppDestination::folder(folderID));
}

bool MainWindowModel::openSharedLink(std::string_view link) {
  const std::optional<Platform::Url> destination = URLRouting::appDestination(link, instanceURL());
  if (!destination) return false;
  open(AppDestination::page(destination->string()));
  return true;
}

void MainWindowModel::goHome() { open(AppDestination::home()); }

void MainWindowModel::openSavedVideo(std::string_view videoID) {
  if (const std::optional<std::string> url = Library::watchURL(videoID)) open(AppDestination::page(*url));
}

void MainWindowModel::refreshCurrentPage() {
  switch (navigation_.current().kind()) {
    case AppDestination::Case::folder: env_.reloadFolders(); break;
    case AppDestination::Case::page:
      // A waiting page has not reached the host, where a reload would act on whatever is still
      // shown there; asking for the services again is what brings it closer.
      if (pendingPageLoad_)
        env_.startServices();
      else
        env_.reload();
      break;
    case AppDestination::Case::home: env_.reloadHome(); break;
  }
}

// With [home, deleted folder, page] and the page current, going back lands on the folder, `show`
// refuses it, and the next turn shows home. Each turn moves the index by one entry, so the loop
// ends at the edge of the list.
void MainWindowModel::step(bool backward) {
  const ReplayDirection direction = backward ? ReplayDirection::backward : ReplayDirection::forward;
  while (true) {
    const std::optional<AppDestination> next = backward ? navigation_.stepBackward() : navigation_.stepForward();
    if (!next) {
      // Every entry that way was a deleted folder: the buttons follow the new position.
      publish();
      return;
    }
    if (show(*next, direction)) return;
  }
}

void MainWindowModel::goBack() { step(true); }
void MainWindowModel::goForward() { step(false); }

void MainWindowModel::synchronizeBrowserPage(const BrowserPageChange& change) {
  // 0 is the sequence of a default-made change and carries no news. While a folder is selected,
  // the history follows the folder and not the page behind it.
  if (change.sequence <= 0 || selectedFolderID_) return;
  const AppDestination d = change.url ? AppDestination::page(*change.url) : AppDestination::home();
  using Direction = BrowserPageChange::Direction;
  switch (change.direction) {
    case Direction::backward:
      // A change to the destination already current counts as found, so the host's echo of a step
      // made here moves nothing. An address not found that way is visited as new, which cuts off
      // the forward entries.
      if (!navigation_.moveBackward(d)) navigation_.visit(d);
      break;
    case Direction::forward:
      if (!navigation_.moveForward(d)) navigation_.visit(d);
      break;
    case Direction::newPage: navigation_.visit(d); break;
    case Direction::replace:
      // Replacing works only if the old address is the current entry; otherwise the new one is
      // added.
      if (!navigation_.replaceCurrent(AppDestination::page(change.previousURL), d)) navigation_.visit(d);
      break;
  }
  // A page the page host moved to by itself (autoplay, a link in the page) moves the history
  // only: the search field keeps what the window last opened.
  publish();
}

void MainWindowModel::appear() {
  // The active tests keep a second call from starting the repeating timers anew.
  if (!channelUpdateTimer_.active())
    channelUpdateTimer_ = timers_.every(kChannelCheckInterval, [this] { checkForChannelUpdates(); });
  if (!browserBridgeTimer_.active())
    browserBridgeTimer_ = timers_.every(kInboxInterval, [this] { env_.receiveBrowserRequests(); });
  env_.startServices();
  // Services that are already ready may report no further change, so the work serviceStateChanged
  // does on ready is done here.
  if (env_.serviceState() == ServiceCase::ready) {
    env_.prewarmPlayer();
    scheduleStartupChannelUpdates();
  }
  env_.receiveBrowserRequests();
}

void MainWindowModel::disappear() {
  deferredChannelCheck_.cancel();
  if (sidebarStateBeforeTheater_) {
    const bool saved = *sidebarStateBeforeTheater_;
    sidebarStateBeforeTheater_.reset();
    // Written directly and not through setSidebarExpanded, which could also switch the player's
    // theater mode off when the sidebar opens again.
    if (saved != sidebarExpanded_) {
      sidebarExpanded_ = saved;
      sidebarExpandedChanged.emit(saved);
    }
  }
  sidebarStateBeforeTheater_.reset();
  publish();
}

void MainWindowModel::serviceStateChanged(ServiceCase state) {
  // A waiting page is kept through every other state and loads at the next ready.
  if (state != ServiceCase::ready) {
    publish();
    return;
  }
  if (pendingPageLoad_) {
    // Copied and cleared before the load, so that a page set waiting during that call is not wiped
    // afterwards.
    const PendingPageLoad pending = *pendingPageLoad_;
    pendingPageLoad_.reset();
    env_.load(pending.url, pending.replayDirection);
  }
  env_.prewarmPlayer();
  scheduleStartupChannelUpdates();
  publish();
}

void MainWindowModel::scheduleStartupChannelUpdates() {
  if (env_.serviceState() != ServiceCase::ready) return;
  // Each call restarts the delay: ready at 0 s and again at 5 s gives one check, at 13 s.
  deferredChannelCheck_.cancel();
  deferredChannelCheck_ = timers_.after(kStartupCheckDelay, [this] { checkForChannelUpdates(); });
}

void MainWindowModel::checkForChannelUpdates() {
  // Asked when the timer fires, as the services may have stopped since it was set. A skipped check
  // is not queued; the repeating timer tries again.
  if (env_.serviceState() != ServiceCase::ready || !env_.subscriptionsLoaded()) return;
  env_.checkChannelUpdates();
}

void MainWindowModel::folderIDsChanged(const std::vector<std::string>& ids) {
  // The folder's entry stays in the history, where `step` passes over it.
  if (selectedFolderID_ && std::find(ids.begin(), ids.end(), *selectedFolderID_) == ids.end()) goHome();
}

void MainWindowModel::setSidebarExpanded(bool expanded) {
  // This return also ends the exchange with theaterModeChanged, which calls back into this method.
  if (sidebarExpanded_ == expanded) return;
  sidebarExpanded_ = expanded;
  sidebarExpandedChanged.emit(expanded);
  // The sidebar's coupling with a shown video's theater mode.
  if (!selectedFolderID_ && env_.hasVideoDetail()) {
    const bool theater = env_.theaterMode();
    if (!expanded && !theater) {
      env_.setTheaterMode(true);
    } else if (expanded && theater) {
      // Forgotten before theater mode goes off, or theaterModeChanged(false) would put the sidebar
      // back to the saved state against the choice just made.
      sidebarStateBeforeTheater_.reset();
      env_.setTheaterMode(false);
    }
  }
  publish();
}

void MainWindowModel::theaterModeChanged(bool theater) {
  playerTheaterMode_ = theater;
  if (theater) {
    // Saved only on the first call, so a repeated true does not overwrite an open sidebar with the
    // collapsed one. If collapsing the sidebar started theater mode, false is saved and the
    // sidebar stays collapsed afterwards.
    if (!sidebarStateBeforeTheater_) {
      sidebarStateBeforeTheater_ = sidebarExpanded_;
      setSidebarExpanded(false);
    }
  } else if (sidebarStateBeforeTheater_) {
    const bool saved = *sidebarStateBeforeTheater_;
    sidebarStateBeforeTheater_.reset();
    setSidebarExpanded(saved);
  }
  publish();
}

}  // namespace Nimbrel::Window
