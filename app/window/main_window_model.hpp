#pragma once
// The main window's state and the way it opens things: its history, the folder shown, the
// search field's text, the typed platform links it remembers, the page that waits for the
// local services, the sidebar and theater coupling, and the timers of the channel check and
// the browser inbox. Everything the window opens ends in `show`; the opening operations record
// the destination first. The views observe `changed` and read the state; the model reaches
// the page host, the services and the stores only through `Environment`.
#include "app/window/navigation_history.hpp"
#include "app/window/window_rules.hpp"
#include "app/window/window_timers.hpp"

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Nimbrel::Window {

// How a page was reached when it is shown again from the history.
enum class ReplayDirection { backward, forward };

struct PendingPageLoad {
  std::string url;
  std::optional<ReplayDirection> replayDirection;
  bool operator==(const PendingPageLoad&) const = default;
};

// A page change the page host publishes (its own back and forward included).
struct BrowserPageChange {
  enum class Direction { newPage, backward, forward, replace };
  std::int64_t sequence = 0;
  std::optional<std::string> url;
  Direction direction = Direction::newPage;
  // For `replace`: the address replaced.
  std::string previousURL;
};

// The local server's native search page: its words and page number.
struct NativeSearchPage {
  std::string query;
  std::int64_t page = 1;
  bool operator==(const NativeSearchPage&) const = default;
  // "/search?q=..." on the local server; the page number from "page", 1 without one.
  static std::optional<NativeSearchPage> from(std::string_view url);
};
// "/channel/<id>" on the local server.
bool isNativeChannelPage(std::string_view url);

// Whether a page may open while the services are not ready: channel pages keep a copy on
// disk, and a video with an offline copy plays from it.
bool canOpenPageImmediately(std::string_view url, bool serviceReady, const std::set<std::string>& cachedVideoIDs);
// The search field's text for a destination: the typed link, else a search page's words.
std::string toolbarQuery(const AppDestination& destination, const std::optional<std::string>& typedLink);

class MainWindowModel {
 public:
  static constexpr std::chrono::milliseconds kStartupCheckDelay{8000};
  static constexpr std::chrono::milliseconds kChannelCheckInterval{900'000};
  static constexpr std::chrono::milliseconds kInboxInterval{1000};

  struct Environment {
    // The page host.
    std::function<void(const std::string& url, std::optional<ReplayDirection>)> load;
    std::function<void()> loadHome;
    std::function<void()> reload;
    // The native search page the page host shows, if any.
    std::function<std::optional<NativeSearchPage>()> shownSearchPage;
    std::function<bool()> hasVideoDetail;
    std::function<bool()> theaterMode;
    std::function<void(bool)> setTheaterMode;
    // The services and stores.
    std::function<ServiceCase()> serviceState;
    std::function<void()> startServices;
    std::function<std::set<std::string>()> cachedVideoIDs;
    std::function<bool(const std::string& folderID)> folderExists;
    std::function<void()> reloadFolders;
    // The subscriptions, the watch history and the video cache, in this order.
    std::function<void()> reloadHome;
    std::function<bool()> subscriptionsLoaded;
    // Prepares the spare player web view (nothing when one is ready).
    std::function<void()> prewarmPlayer;
    std::function<void()> checkChannelUpdates;
    std::function<void()> receiveBrowserRequests;
    // Ends text editing in the window.
    std::function<void()> resignSearchEditor;
  };

  MainWindowModel(Environment environment, Timers& timers, bool sidebarExpanded);

  // After every change of the state below.
  sigc::signal<void()> changed;
  // After each change of sidebarExpanded(), with the new value (to be stored).
  sigc::signal<void(bool)> sidebarExpandedChanged;

  const AppNavigationHistory& navigation() const { return navigation_; }
  const std::optional<std::string>& selectedFolderID() const { return selectedFolderID_; }
  const std::string& query() const { return query_; }
  const std::optional<PendingPageLoad>& pendingPageLoad() const { return pendingPageLoad_; }
  bool sidebarExpanded() const { return sidebarExpanded_; }
  bool playerTheaterMode() const { return playerTheaterMode_; }
  const std::optional<bool>& sidebarStateBeforeTheater() const { return sidebarStateBeforeTheater_; }
  bool showsChannelNotifications() const { return showsChannelNotifications_; }
  bool startupCheckPending() const { return deferredChannelCheck_.active(); }

  // The field's text as the user edits it; no opening.
  void setQuery(std::string text);
  void setShowsChannelNotifications(bool shows);

  bool show(const AppDestination& destination, std::optional<ReplayDirection> replay = std::nullopt);
  // Visit, then show.
  void open(const AppDestination& destination);
  void openPage(std::string_view text);
  void submit(std::string_view text);
  void selectFolder(const std::string& folderID);
  // A link handed to the application ("nimbrel://open?url=..."); true when it opened.
  bool openSharedLink(std::string_view link);
  void goHome();
  void openSavedVideo(std::string_view videoID);
  void refreshCurrentPage();
  void goBack();
  void goForward();
  void synchronizeBrowserPage(const BrowserPageChange& change);

  // The window's life and what it observes.
  void appear();
  void disappear();
  void serviceStateChanged(ServiceCase state);
  void folderIDsChanged(const std::vector<std::string>& ids);
  void setSidebarExpanded(bool expanded);
  void toggleSidebar() { setSidebarExpanded(!sidebarExpanded_); }
  // The theater flag of the shown video detail (false when there is none).
  void theaterModeChanged(bool theater);
  void checkForChannelUpdates();
  void scheduleStartupChannelUpdates();

 private:
  // What the search field shows for `destination`.
  std::string queryFor(const AppDestination& destination) const;
  void publish() { changed.emit(); }
  void step(bool backward);

  Environment env_;
  Timers& timers_;
  AppNavigationHistory navigation_;
  std::optional<std::string> selectedFolderID_;
  std::string query_;
  std::map<std::string, std::string> submittedYouTubeLinks_;
  std::optional<PendingPageLoad> pendingPageLoad_;
  bool sidebarExpanded_;
  bool playerTheaterMode_ = false;
  std::optional<bool> sidebarStateBeforeTheater_;
  bool showsChannelNotifications_ = false;
  TimerToken deferredChannelCheck_;
  TimerToken channelUpdateTimer_;
  TimerToken browserBridgeTimer_;
};

}  // namespace Nimbrel::Window
