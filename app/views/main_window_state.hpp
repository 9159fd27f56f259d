#pragma once
// The main window's parts, for its source files only: main_window.cpp (the content and the
// window's construction), main_window_toolbar.cpp (the header bar and the search field) and
// main_window_keys.cpp (the keys, the mouse's side buttons and the window actions).
#include "app/views/main_window.hpp"

#include "app/library/library_files.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/pages/page_caches.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/player/playback_keys.hpp"
#include "app/player/player_scripts.hpp"
#include "app/routing/video_route.hpp"
#include "app/shell/app_delegate.hpp"
#include "app/shell/app_shell.hpp"
#include "app/shell/video_details.hpp"
#include "app/shell/window_controller.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/channel_notifications_panel.hpp"
#include "app/views/folder_page.hpp"
#include "app/views/home_page.hpp"
#include "app/views/keyboard_shortcuts_sheet.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/native_page_view.hpp"
#include "app/views/native_page_view_cache.hpp"
#include "app/views/page_host_view.hpp"
#include "app/views/player_web_view.hpp"
#include "app/views/toolbar_icon_button.hpp"
#include "app/views/video_detail_view.hpp"
#include "app/views/width_bounds.hpp"
#include "app/views/window_chrome_view.hpp"
#include "app/window/keyboard_shortcuts.hpp"

#include <glibmm/main.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <webkit/webkit.h>

#include <set>

namespace Nimbrel::Views {

// The window draws what its controller (app/shell) holds, and is the controller's surfaces: the
// web views that need a display.
struct MainWindow::Parts final : Shell::WindowSurfaces {
  Parts(Shell::AppShell& s, DisplayServices d, std::function<void()> settings)
      : shell(s),
        display(d),
        services(s.services()),
        controller(s.makeWindow(*this)),
        favorites(controller->favorites()),
        subscriptions(controller->subscriptions()),
        notifications(controller->notifications()),
        history(controller->history()),
        model(controller->model()),
        hints(controller->timers()),
        context{services,
                s.notices(),
                s.videoCache(),
                s.images(),
                favorites,
                subscriptions,
                notifications,
                history,
                model,
                hints,
                minuteTick,
                window,
                std::move(settings),
                [&s](const std::string& line) { s.trace(line); },
                nullptr,
                s.traces()},
        tooltips(headerBar, context.trace) {}

  Shell::AppShell& shell;
  DisplayServices display;
  LocalServiceManager& services;
  std::unique_ptr<Shell::WindowController> controller;
  Library::FavoritesStore& favorites;
  Library::ChannelSubscriptionStore& subscriptions;
  Library::ChannelNotificationStore& notifications;
  WatchHistory& history;
  Window::MainWindowModel& model;
  Window::SidebarShortcutHintController hints;
  sigc::signal<void()> minuteTick;
  Gtk::ApplicationWindow window;
  WindowContext context;
  Gtk::HeaderBar headerBar;
  ToolbarTooltipController tooltips;
  Gtk::MenuButton menuButton;
  LumetIcon menuIcon{"list", 16};
  ToolbarIconButton sidebarButton{"sidebar-simple", tooltips};
  ToolbarIconButton backButton{"arrow-left", tooltips};
  ToolbarIconButton forwardButton{"arrow-right", tooltips};
  ToolbarIconButton homeButton{"house", tooltips};
  ToolbarIconButton refreshButton{"arrow-clockwise", tooltips};
  ToolbarIconButton bellButton{"bell", tooltips};
  ToolbarIconButton helpButton{"question", tooltips};
  Gtk::Overlay bell;
  Gtk::Box unreadDot;
  Gtk::Box searchCapsule{Gtk::Orientation::HORIZONTAL, 10};
  // The capsule shrinks with the window down to its smallest width.
  WidthBounds searchSlot{searchCapsule};
  LumetIcon searchIcon{"magnifying-glass", 17};
  Gtk::Entry search;
  Gtk::Spinner spinner;
  Gtk::Box centre{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box row{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Box contentColumn{Gtk::Orientation::VERTICAL, 0};
  Gtk::DrawingArea widthProbe;
  Gtk::Stack stack;
  std::unique_ptr<FavoritesSidebar> sidebar;
  std::unique_ptr<HomePage> home;
  std::unique_ptr<FolderPage> folder;
  std::unique_ptr<ChannelNotificationsPanel> panel;
  // What the page host shows: the web view, a native page or a video's player, each in a page
  // of the content stack.
  std::unique_ptr<PageHostWebView> hostView;
  Gtk::Box nativeBox{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box videoBox{Gtk::Orientation::VERTICAL, 0};
  // The native pages opened last, kept built; `nativePage` is the one shown.
  NativePageViewCache nativePages{shell.notices()};
  NativePageView* nativePage = nullptr;
  std::string nativePageShown;
  std::int64_t nativeReloadShown = 0;
  GtkWidget* playerShown = nullptr;
  // What the video menus of Home's and the folders' cards and of the native pages use.
  VideoMenuServices videoMenus{favorites, controller->detailCache(), controller->cacheStatus(),
                               Shell::fetchVideoMetadata(), context.trace};
  // The detail page around the player.
  std::unique_ptr<VideoDetailView> detailView;
  std::string shownQuery;
  // The window itself is putting the model's query into the search field: GTK reports that as
  // changes of the field (the old text deleted, the new one inserted), which are no typing.
  bool showingQuery = false;
  std::optional<bool> upNextPulsing;
  bool searchFocused = false;
  double windowWidth = 760;
  sigc::connection headerTrace, detailFrameTrace, panelFrameTrace, shownTextsTrace;
  std::string shownPage;
  std::set<guint> keysDown;
  std::unique_ptr<WindowChromeView> chrome;
  Window::TimerToken minuteTimer;
  bool alertShowing[2] = {false, false};
  std::vector<sigc::connection> connections;

  // The controller's surfaces.
  BrowserWebView& makePageWebView() override;
  void pageHostMade(BrowserModel& host) override;

  void preparePlayer(VideoDetailModel::Services& s) override {
    usePlayerWebView(s, display.players, shell.mediaSessions());
  }

  void prewarmPlayer() override { display.players.prewarm(); }

  void openExternally(const std::string& url) override { openInUsersBrowser(url); }

  void resignSearchEditor() override { resignSearchFieldEditor(); }

  bool pageHostShowsHome() const { return controller->pageHostShowsHome(); }
  VideoDetailModel* detail() const { return controller->detail(); }
  std::optional<VideoRoute> shownVideo() const { return controller->shownVideo(); }
  bool hasVideoDetail() const { return shownVideo().has_value(); }

  // What the page host shows goes into the content stack.
  void pageHostChanged();

  // The detail page goes before its model, and the player's widget leaves it.
  void dropDetailView();
  void showNativePage(const std::string& url);

  // The shown native page built again: its model and texts belong to the language it was built in.
  void rebuildNativePage();
  void traceShownTexts();
  void tracePlayerTexts(VideoDetailModel& shown);

  // The page host's keys for the shown video: Space and, in full screen, F. True when taken.
  bool handlePlaybackKey(const Window::KeyPress& press);

  // A key of the app menu's commands is left to the menu, whose command then reaches the window
  // as its notice: each key acts once.
  bool isMenuAccelerator(guint keyval, Gdk::ModifierType state) const;
  bool textHasFocus() const;

  void focusSearch();
  void resignSearchFieldEditor();

  void setSidebarExpanded(bool expanded) { model.setSidebarExpanded(expanded); }

  void toggleChannelNotifications();
  void showPicker();

  // Runs the window action of a key or a mouse button of the key table.
  void activate(const Window::AppKeyboardShortcutAction& action);

  // Each kind of action of the key table is a window action of its own, traced when it runs.
  using Kind = Window::AppKeyboardShortcutAction::Kind;
  void addAction(Kind kind, std::function<void()> act);
  void addValuedAction(Kind kind, std::function<void(std::int64_t)> act);
  void addWindowActions();
  // The actions on the shown video.
  void addVideoActions();

  // The shortcut badges show while Ctrl is held.
  void trackCommandKey(guint keyval, Gdk::ModifierType state, Window::ControlKeyEvent edge);
  Window::KeyPress keyPress(guint keyval, guint keycode, Gdk::ModifierType state);

  void updateToolbar();
  // Traces where the header bar's buttons and search field stand after the next frame
  // ("header WIDTH: NAME LEFT..RIGHT ..."), once per window width.
  void traceHeaderAfterNextFrame();
  void updateContent();
  void frameContentColumn(bool sidebarShown);
  // Traces whether the shown detail page's "Up next" column shows its loading placeholder, once
  // for each change.
  void traceUpNext();
  // Traces "video frame ID" once the new detail page's first layout at its size is drawn.
  void traceFirstDetailFrame(const std::string& videoID);

  // An alert for a store's message; dismissing it clears the message.
  void alert(int which, const std::optional<std::string>& message, const char* title,
             const std::function<void()>& clear);

  // The window's construction, step by step.
  void buildWindow(void* menu);
  // The search field: Return submits, a pasted platform link opens at once.
  void connectSearch();
  // Content: the sidebar beside the pages.
  void buildContent();
  // The window's own keys and the mouse's side buttons, looked at before anything else: each
  // runs its window action.
  void installInput();
  // The window's activation and mapping: the channel updates checked, the hints and the held
  // keys let go.
  void followWindowState();
  // What the window observes.
  void observe(MainWindow& self);
};

}  // namespace Nimbrel::Views
