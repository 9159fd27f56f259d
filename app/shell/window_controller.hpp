#pragma once
// One main window's composition without GTK: its stores (folders, subscriptions, channel
// notifications, watch history), its timers and tasks, the window model with its environment
// filled from those objects, and the page host (made on the first page) with its services and
// rules. It joins the window model and the page host: an address the model opens loads in the
// page host, and every page change the page host publishes goes into the model's history, so
// that the views only draw what the two hold.
//
// Confined to the main loop. Made by AppShell::makeWindow; the window that draws it outlives
// it only after endPageHost().
#include "app/library/channel_notifications.hpp"
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/player/browser_model.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/shell/window_surfaces.hpp"
#include "app/video_cache/detail_video_cache.hpp"
#include "app/window/main_window_model.hpp"

#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Nimbrel::Shell {

class AppShell;

class WindowController {
 public:
  WindowController(AppShell& shell, WindowSurfaces& surfaces);
  ~WindowController();
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  AppShell& shell() const { return shell_; }
  Library::FavoritesStore& favorites() { return favorites_; }
  Library::ChannelSubscriptionStore& subscriptions() { return subscriptions_; }
  Library::ChannelNotificationStore& notifications() { return notifications_; }
  WatchHistory& history() { return history_; }
  Window::Timers& timers() { return timers_; }
  Window::MainWindowModel& model() { return model_; }
  DetailVideoCache& detailCache() { return detailCache_; }
  VideoCacheStatus& cacheStatus() { return cacheStatus_; }

  // The page host; nothing before the first page opened or after endPageHost().
  BrowserModel* pageHost() const { return browser_.get(); }
  bool pageHostShowsHome() const { return !browser_ || browser_->showsHome(); }
  // The page host's detail model, if it shows one.
  VideoDetailModel* detail() const { return browser_ ? browser_->videoDetail() : nullptr; }
  // The video of the shown detail page, unless a folder is shown over it.
  std::optional<VideoRoute> shownVideo() const;
  // The ids of the videos with an offline copy.
  std::set<std::string> cachedVideoIDs() const;
  // The page host's prefetcher's options: a video with an offline copy is not prefetched.
  VideoPrefetcher::Options prefetchOptions() const;

  // After a page change of the page host has reached the window model's history.
  sigc::signal<void()> pageChanged;
  // After a change of the shown detail model (its theater flag has reached the window model).
  sigc::signal<void()> detailChanged;
  // Just before the shown detail model goes away: views of it let go of it here.
  sigc::signal<void()> detailWillEnd;

  // Reads the stores; the window calls it once its views observe them.
  void loadStores();
  // The stores read again after an import of the user's data.
  void reloadStores();
  // Opens the video a clicked channel-update notification asked for, once.
  void openPendingChannelNotification();
  void openChannelNotification(const Library::ChannelUpdateNotification& notification);
  // Stops the local services and starts them afresh.
  void restartServices();
  // The detail model stops and the page host goes, before the window's web view does.
  void endPageHost();

 private:
  Window::MainWindowModel::Environment environment();
  BrowserModel& makePageHost();
  void pageHostChanged();
  void observeDetail(VideoDetailModel* shown);
  void tracePage();
  std::unique_ptr<VideoDetailModel> makeDetail(VideoRoute route, std::function<void(const Platform::Url&)> navigate);
  Platform::Task<void> checkChannels(std::vector<Library::ChannelSubscription> channels,
                                     std::shared_ptr<Platform::Cancellation> cancellation);

  AppShell& shell_;
  WindowSurfaces& surfaces_;
  Library::FavoritesStore favorites_;
  Library::ChannelSubscriptionStore subscriptions_;
  Library::ChannelNotificationStore notifications_;
  WatchHistory history_;
  StoreDetailVideoCache detailCache_;
  StoreVideoCacheStatus cacheStatus_;
  Window::MainLoopTimers timers_;
  Window::MainWindowModel model_;
  std::unique_ptr<VideoPrefetcher> prefetcher_;
  std::unique_ptr<BrowserModel> browser_;
  VideoDetailModel* detailObserved_ = nullptr;
  sigc::connection detailConnection_;
  std::int64_t pageSequenceSynced_ = 0;
  std::string pageTraced_;
  std::vector<sigc::connection> connections_;
  // Last, so that its tasks are destroyed before the state they use.
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel::Shell
