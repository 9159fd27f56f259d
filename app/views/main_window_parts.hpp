#pragma once
// The pieces of the main window, shared by its source files only: the toolbar's icon buttons
// and their tooltip, the sidebar of folders, the home and folder pages, the channel
// notifications panel and the folder sheets. Each piece observes the stores and the window's
// model and updates its own widgets; none is rebuilt as a whole.
#include "app/library/channel_notifications.hpp"
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/routing/watch_history.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/views/lumet_widgets.hpp"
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

namespace Nimbrel::Views {

// What the window's pieces share, all owned by the window.
struct WindowContext {
  LocalServiceManager& services;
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
};

// One floating tooltip for every toolbar button of a window, shown at once on hover.
class ToolbarTooltipController {
 public:
  ToolbarTooltipController(Gtk::Widget& host, std::function<void(const std::string&)> trace);
  ~ToolbarTooltipController();
  void show(const std::string& label, const std::string& shortcut, Gtk::Widget& source);
  // Hides when `source` is the current source; with none, always.
  void hide(Gtk::Widget* source = nullptr);
  Gtk::Widget* source() const { return source_; }

 private:
  Gtk::Widget& host_;
  std::function<void(const std::string&)> trace_;
  Gtk::Popover popover_;
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 5};
  Gtk::Label label_;
  Gtk::Label key_;
  Gtk::Widget* source_ = nullptr;
};

// A square toolbar button with an icon, a hover highlight and the shared tooltip.
class ToolbarIconButton : public Gtk::Button {
 public:
  ToolbarIconButton(const std::string& icon, ToolbarTooltipController& tooltips);
  // A changed label shows at once in a tooltip that is showing for this button.
  void setTexts(const std::string& label, const std::string& shortcut);
  // A disabled button is dimmed and ignores clicks but still shows its tooltip.
  void setEnabled(bool enabled);
  // Runs `action` on a click while the button is enabled.
  void onClick(std::function<void()> action);

 private:
  ToolbarTooltipController& tooltips_;
  bool enabled_ = true;
  LumetIcon icon_;
  std::string label_, shortcut_;
  bool hovered_ = false;
};

// The small key badge of the sidebar shown while Ctrl is held. It fades and slides in and out
// on the frame clock, and only fades when the desktop asks for less motion (animations off).
class HintBadge : public Gtk::Widget {
 public:
  explicit HintBadge(const std::string& label);
  ~HintBadge() override;
  void setShown(bool shown);
  void setEmphasized(bool emphasized);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void applyPose(double now);

  Gtk::Label label_;
  Window::HintBadgeMotion motion_;
  double offsetX_ = 0;
  guint tick_ = 0;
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

class FolderPage : public Gtk::Box {
 public:
  explicit FolderPage(WindowContext& context);
  ~FolderPage() override;
  // Shows the folder with this id as the store holds it.
  void showFolder(const std::string& folderID);
  void refreshTexts();

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

class HomePage : public Gtk::ScrolledWindow {
 public:
  explicit HomePage(WindowContext& context);
  ~HomePage() override;
  void refreshTexts();

 protected:
  // The subscribed channels are laid out for the page's width.
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

class ChannelNotificationsPanel : public Gtk::Popover {
 public:
  ChannelNotificationsPanel(WindowContext& context,
                            std::function<void(const Library::ChannelUpdateNotification&)> open);
  ~ChannelNotificationsPanel() override;
  void refreshTexts();

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

// The modal sheet that creates a folder (`folder` none) or edits one; `didSave` gets the
// saved folder's id just before the sheet closes.
void presentFolderNameSheet(Gtk::Window& parent, Library::FavoritesStore& favorites,
                            std::optional<Library::FavoriteFolder> folder,
                            std::function<void(const std::string&)> didSave);
// The modal sheet that picks the folders holding `video`.
void presentFavoritePicker(Gtk::Window& parent, Library::FavoritesStore& favorites, Library::FavoriteVideo video);

// A grid of video cards over `model` (items of CardItem), building only the cards in view;
// `menu` gives the target of a card's video menu, for the item it is bound to.
class CardItem;
Gtk::GridView& makeVideoGrid(WindowContext& context, const Glib::RefPtr<Gio::ListStore<CardItem>>& model,
                             std::function<void(const CardItem&)> open, std::function<void(const CardItem&)> remove,
                             std::function<VideoMenuTarget(const CardItem&)> menu = {});

class CardItem : public Glib::Object {
 public:
  static Glib::RefPtr<CardItem> create(std::string id, std::string title, std::string author,
                                       std::optional<double> date, std::string dateText = {}) {
    return Glib::make_refptr_for_instance(
        new CardItem(std::move(id), std::move(title), std::move(author), date, std::move(dateText)));
  }
  std::string id, title, author;
  // A date of the library (seconds since 2001) shown as a relative time, else `dateText`.
  std::optional<double> date;
  std::string dateText;

  // Whether a card of this item shows the same as one of `other`.
  bool showsSameAs(const CardItem& other) const {
    return id == other.id && title == other.title && author == other.author && date == other.date &&
           dateText == other.dateText;
  }

 private:
  CardItem(std::string i, std::string t, std::string a, std::optional<double> d, std::string dt)
      : id(std::move(i)), title(std::move(t)), author(std::move(a)), date(d), dateText(std::move(dt)) {}
};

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
