#pragma once
// What the pieces of the main window share, for its source files only: the window's context,
// the sidebar of folders and the folder sheets, and the texts every piece writes alike. Each
// piece (the toolbar's buttons, the home and folder pages, the notifications panel, in files of
// their own) observes the stores and the window's model and updates its own widgets; none is
// rebuilt as a whole.
#include "app/library/channel_notifications.hpp"
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/routing/watch_history.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/views/video_context_menu.hpp"
#include "app/window/hint_badge_motion.hpp"
#include "app/window/main_window_model.hpp"
#include "app/window/shortcut_hints.hpp"

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/gridview.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Nimbrel {
class NoticeCenter;
class VideoCacheStore;
}  // namespace Nimbrel

namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

// What the window's pieces share, owned by the window or by the shell that made it.
struct WindowContext {
  LocalServiceManager& services;
  NoticeCenter& notices;
  VideoCacheStore& videoCache;
  Pages::ImageCacheStore& images;
  Library::FavoritesStore& favorites;
  Library::ChannelSubscriptionStore& subscriptions;
  Library::ChannelNotificationStore& notifications;
  WatchHistory& history;
  Window::MainWindowModel& model;
  Window::SidebarShortcutHintController& hints;
  // Once a minute: every relative time is worked out again.
  sigc::signal<void()>& minuteTick;
  Gtk::Window& window;
  std::function<void()> openSettings;
  // One line of the --trace output.
  std::function<void(const std::string&)> trace;
  // What the video menus of the window's cards use; none: the cards carry no menu.
  const VideoMenuServices* videoMenus = nullptr;
  // Whether the run writes its --trace output: what is worked out only for it is left out
  // otherwise.
  bool traces = false;
};

class FavoritesSidebar : public Gtk::Box {
 public:
  explicit FavoritesSidebar(WindowContext& context);
  ~FavoritesSidebar() override;
  void refreshTexts();
  // Opens the folder editor for a new folder (the new-folder command and key).
  void presentNewFolder();

 private:
  struct Rows;
  std::unique_ptr<Rows> rows_;
};

// The modal sheet that creates a folder (`folder` none) or edits one; `didSave` gets the
// saved folder's id just before the sheet closes.
void presentFolderNameSheet(Gtk::Window& parent, Library::FavoritesStore& favorites,
                            std::optional<Library::FavoriteFolder> folder,
                            std::function<void(const std::string&)> didSave);
// The modal sheet that picks the folders holding `video`.
void presentFavoritePicker(Gtk::Window& parent, Library::FavoritesStore& favorites, Library::FavoriteVideo video);

// The label and the description assistive technologies read for `widget`.
inline void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}
inline void setAccessibleDescription(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(), -1);
}

// "3 days ago" in the interface language for a library date.
std::string relativeText(double libraryDate);
// The number and " 个视频", translated.
std::string videoCountText(std::size_t count);

}  // namespace Nimbrel::Views
