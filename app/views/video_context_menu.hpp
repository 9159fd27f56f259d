#pragma once
// The right-click menu of a video card (Play, Add to Folder, Cache or Remove Local Cache, and
// on a folder page Remove from Folder), with its follow-up dialogs: the folder picker, the
// cache-quality dialog over the video's freshly fetched record, and the alert for cache
// errors. A secondary click or a Control-click on the card opens it; every other click,
// hover and scroll reaches the card. A card of a lazy grid is used for one item after another:
// its list sets the target on bind and clears it on unbind; a card without a target opens no
// menu.
#include "app/player/video_cache_status.hpp"
#include "app/player/video_detail_model.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/views/popover_tie.hpp"

#include <gtkmm/gestureclick.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Nimbrel::Library {
class FavoritesStore;
}

namespace Nimbrel::Views {

// The stores and services every menu of a page shares.
struct VideoMenuServices {
  Library::FavoritesStore& favorites;
  DetailVideoCache& cache;
  VideoCacheStatus& cacheStatus;
  VideoDetailModel::FetchMetadata fetchMetadata;
  // Told "video-menu " and the video id whenever a menu opens (the window's trace).
  std::function<void(const std::string&)> trace = {};
};

// The video a card shows, and what its list makes of the menu's actions.
struct VideoMenuTarget {
  std::string videoID;
  std::string title;
  std::string author;
  std::function<void()> play;
  // The list of cached videos: removes the copy, throws when it cannot.
  std::function<void()> removeLocalCache;
  // A folder page: removes the video from its folder.
  std::function<void()> removeFromCurrentFolder;
};

class VideoContextMenu {
 public:
  // Attaches the menu to `card` for the card's life.
  VideoContextMenu(Gtk::Widget& card, VideoMenuServices services);
  ~VideoContextMenu();
  VideoContextMenu(const VideoContextMenu&) = delete;
  VideoContextMenu& operator=(const VideoContextMenu&) = delete;

  void setTarget(VideoMenuTarget target);
  // The card shows no video any more: the menu closes and opens no more until the next target.
  void clearTarget();
  const std::string& videoID() const { return target_.videoID; }
  // Opens the menu at (x, y) of the card, built from the state of this moment.
  void open(double x, double y);
  bool isOpen() const;
  // Starts the fetch of the cache options (the menu's "缓存").
  void prepareCacheOptions();

 private:
  Platform::Task<void> fetchOptions(std::shared_ptr<Platform::Cancellation> cancellation);
  void showError(const std::string& message);
  void cacheStatusChanged();
  void cancelFetch();
  void run(DetailSections::VideoMenuItem::Action action, const VideoMenuTarget& target);
  Gtk::Window* window() const;

  Gtk::Widget& card_;
  VideoMenuServices services_;
  VideoMenuTarget target_;
  Gtk::PopoverMenu popover_;
  PopoverTie tie_;
  Glib::RefPtr<Gtk::GestureClick> click_;
  bool loadingCacheOptions_ = false;
  // The cache store's error for the target as last seen: an alert opens when it changes to a
  // text, not at every change of the store.
  std::optional<std::string> seenError_;
  sigc::connection statusChanged_;
  // Actions run after the menu has closed; the card may be gone by then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<Platform::TaskHandle> cacheRequest_;
  Platform::TaskGroup tasks_;
};

// The cache-quality dialog: one button per quality of `record`, "删除本地缓存" when `remove` is
// given, and "取消".
void presentCachePicker(Gtk::Window& parent, const VideoMetadata& record,
                        std::function<void(const VideoCacheOption&)> cache, std::function<void()> remove);
// The alert "缓存视频" with `message`; `dismissed` runs however it is closed.
void presentCacheError(Gtk::Window& parent, const std::string& message, std::function<void()> dismissed);

}  // namespace Nimbrel::Views
