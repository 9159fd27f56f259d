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
#include "app/views/main_window_parts.hpp"
#include "app/views/native_page_view.hpp"
#include "app/views/native_page_view_cache.hpp"
#include "app/views/page_host_view.hpp"
#include "app/views/player_web_view.hpp"
#include "app/views/toolbar_icon_button.hpp"
#include "app/views/video_detail_view.hpp"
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

namespace Nimbrel::Views {

namespace {

using Window::AppDestination;
using Window::AppKeyboardShortcutAction;
using Window::MainWindowModel;

}  // namespace

// The window draws what its controller (app/shell) holds, and is the controller's surfaces: the
// web views that need a display.
struct MainWindow::Parts final : Shell::WindowSurfaces {
  Parts(Shell::AppShell& s, std::function<void()> settings)
      : shell(s),
        services(s.services()),
        controller(s.makeWindow(*this)),
        favorites(controller->favorites()),
        subscriptions(controller->subscriptions()),
        notifications(controller->notifications()),
        history(controller->history()),
        model(controller->model()),
        hints(controller->timers()),
        context{services,
                favorites,
                subscriptions,
                notifications,
                history,
                model,
                hints,
                minuteTick,
                window,
                std::move(settings),
                [&s](const std::string& line) { s.trace(line); }},
        tooltips(headerBar, context.trace) {}

  Shell::AppShell& shell;
  LocalServiceManager& services;
  std::unique_ptr<Shell::WindowController> controller;
  Library::FavoritesStore& favorites;
  Library::ChannelSubscriptionStore& subscriptions;
  Library::ChannelNotificationStore& notifications;
  WatchHistory& history;
  MainWindowModel& model;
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
  NativePageViewCache nativePages;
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
  bool searchFocused = false;
  double windowWidth = 760;
  std::set<guint> keysDown;
  std::unique_ptr<WindowChromeView> chrome;
  Window::TimerToken minuteTimer;
  bool alertShowing[2] = {false, false};
  std::vector<sigc::connection> connections;

  // The controller's surfaces.
  BrowserWebView& makePageWebView() override {
    hostView = std::make_unique<PageHostWebView>();
    return *hostView;
  }

  void pageHostMade(BrowserModel& host) override {
    hostView->attach(host);
    stack.add(*Glib::wrap(hostView->widget()), "page");
    nativePages.set_vexpand(true);
    nativeBox.append(nativePages);
    stack.add(nativeBox, "native");
    stack.add(videoBox, "video");
  }

  void preparePlayer(VideoDetailModel::Services& s) override { usePlayerWebView(s); }

  void openExternally(const std::string& url) override { openInUsersBrowser(url); }

  void resignSearchEditor() override { resignSearchFieldEditor(); }

  bool pageHostShowsHome() const { return controller->pageHostShowsHome(); }
  VideoDetailModel* detail() const { return controller->detail(); }
  std::optional<VideoRoute> shownVideo() const { return controller->shownVideo(); }
  bool hasVideoDetail() const { return shownVideo().has_value(); }

  // What the page host shows goes into the content stack.
  void pageHostChanged() {
    BrowserModel& host = *controller->pageHost();
    if (VideoDetailModel* shown = host.videoDetail()) {
      // The player's web view stays in its page for the model's life.
      GtkWidget* player = playerWidget(shown->player());
      if (player != playerShown) {
        dropDetailView();
        detailView = std::make_unique<VideoDetailView>(
            VideoDetailView::Inputs{*shown,
                                    favorites,
                                    controller->detailCache(),
                                    controller->cacheStatus(),
                                    player,
                                    [this](const std::string& address) { model.open(AppDestination::page(address)); },
                                    Shell::fetchVideoMetadata(),
                                    &Pages::ImageCacheStore::shared(),
                                    {},
                                    localServerURL()});
        detailView->set_vexpand(true);
        videoBox.append(*detailView);
        playerShown = player;
      }
    } else if (playerShown) {
      dropDetailView();
    }
    if (const auto& route = host.nativeRoute()) {
      if (*route != nativePageShown || host.nativePageReloadSequence() != nativeReloadShown) showNativePage(*route);
    } else if (nativePage) {
      nativePage = nullptr;
      nativePageShown.clear();
    }
    updateContent();
  }

  // The detail page goes before its model, and the player's widget leaves it.
  void dropDetailView() {
    if (detailView) videoBox.remove(*detailView);
    detailView.reset();
    playerShown = nullptr;
  }

  void showNativePage(const std::string& url) {
    const std::int64_t reloadSequence = controller->pageHost()->nativePageReloadSequence();
    const bool reloaded = reloadSequence != nativeReloadShown;
    nativePage = nullptr;
    nativePageShown = url;
    nativeReloadShown = reloadSequence;
    const auto route = Pages::NativePageRoute::from(url);
    if (!route) return;
    // A reload builds the page afresh from the data it loads again.
    if (reloaded) nativePages.drop(*route);
    nativePage = &nativePages.show(*route, [&] {
      NativePageView::Actions actions;
      actions.navigate = [this](const std::string& address) { model.open(AppDestination::page(address)); };
      actions.didSavePlaylist = [this](const std::string& folderID) { model.selectFolder(folderID); };
      actions.videoMenus = &videoMenus;
      actions.restartServices = [this] { controller->restartServices(); };
      auto page = std::make_unique<NativePageView>(*route, favorites, subscriptions, std::move(actions));
      page->set_vexpand(true);
      return page;
    });
    nativePage->setServiceReady(services.state().stateCase() == LocalServiceManager::State::Case::ready);
  }

  // The shown native page built again: its model and texts belong to the language it was built in.
  void rebuildNativePage() {
    if (!nativePage) return;
    const std::string shown = nativePageShown;
    if (const auto route = Pages::NativePageRoute::from(shown)) nativePages.drop(*route);
    showNativePage(shown);
    updateContent();
  }

  // The page host's keys for the shown video: Space and, in full screen, F. True when taken.
  bool handlePlaybackKey(const Window::KeyPress& press) {
    VideoDetailModel* shown = detail();
    if (!shown || !press.charactersIgnoringModifiers) return false;
    GtkWidget* player = playerWidget(shown->player());
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
    PlaybackKeyContext keyContext;
    keyContext.hasDetailPage = true;
    keyContext.inPlayerWindow = gtk_widget_get_root(player) == GTK_ROOT(window.gobj());
    keyContext.playerFullScreen = shown->playerFullScreen() || shown->player().isInFullScreen();
    keyContext.focusInPlayer = focus && (focus == player || gtk_widget_is_ancestor(focus, player));
    keyContext.focusTypesOrPresses =
        focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_EDITABLE(focus) || GTK_IS_BUTTON(focus));
    keyContext.detailActive = shown->active();
    const PlaybackKey key{*press.charactersIgnoringModifiers, press.isRepeat,
                          press.shift || press.ctrl || press.alt || press.super};
    switch (decidePlaybackKey(key, keyContext)) {
      case PlaybackKeyAction::pass: return false;
      case PlaybackKeyAction::cycleDisplayMode: shown->cycleDisplayMode(); return true;
      case PlaybackKeyAction::togglePlayback:
        shown->player().evaluate(std::string(PlayerScripts::kTogglePlayback));
        return true;
      case PlaybackKeyAction::consume: return true;
    }
    return false;
  }

  // A key of the app menu's commands is left to the menu, whose command then reaches the window
  // as its notice: each key acts once.
  bool isMenuAccelerator(guint keyval, Gdk::ModifierType state) const {
    GtkApplication* application =
        gtk_window_get_application(GTK_WINDOW(const_cast<GtkApplicationWindow*>(window.gobj())));
    if (!application) return false;
    const auto mods =
        static_cast<GdkModifierType>(state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                              Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK));
    gchar* accel = gtk_accelerator_name(gdk_keyval_to_lower(keyval), mods);
    gchar** actions = gtk_application_get_actions_for_accel(application, accel);
    const bool found = actions && actions[0];
    g_strfreev(actions);
    g_free(accel);
    return found;
  }

  bool textHasFocus() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(const_cast<GtkApplicationWindow*>(window.gobj())));
    return focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_EDITABLE(focus));
  }

  void focusSearch() {
    searchFocused = true;
    search.grab_focus();
    search.select_region(0, -1);
    context.trace("search-focused");
  }

  void resignSearchFieldEditor() {
    searchFocused = false;
    // After the press is handled, ahead of drawing (a page that keeps drawing would hold it
    // back on a busy machine).
    Glib::signal_idle().connect_once(
        [this] {
          if (textHasFocus()) gtk_root_set_focus(GTK_ROOT(window.gobj()), nullptr);
        },
        Glib::PRIORITY_HIGH_IDLE);
  }

  void setSidebarExpanded(bool expanded) { model.setSidebarExpanded(expanded); }

  void toggleChannelNotifications() {
    tooltips.hide();
    model.setShowsChannelNotifications(!model.showsChannelNotifications());
  }

  void showPicker() {
    const auto video = shownVideo();
    if (!video) return;
    std::string title = video->id;
    std::string author;
    if (const auto& metadata = detail()->metadata(); metadata && !metadata->title.empty()) {
      title = metadata->title;
      author = metadata->author;
    }
    std::string ticked;
    for (const auto& f : favorites.folders())
      for (const auto& v : f.videos)
        if (v.id == video->id) ticked += " " + f.name;
    context.trace("picker " + video->id + " ticked" + ticked);
    // The detail page answers for a video whose record it shows.
    if (detailView && detailView->canShowFavoritePicker()) return;
    presentFavoritePicker(window, favorites, Library::FavoriteVideo{video->id, title, author, Library::now()});
  }

  // Runs the window action of a key or a mouse button of the key table.
  void activate(const AppKeyboardShortcutAction& action) {
    const std::string name = "win." + std::string(Window::windowActionName(action.kind));
    if (Window::windowActionTakesValue(action.kind)) {
      window.activate_action(name, Glib::Variant<gint64>::create(action.value));
    } else {
      window.activate_action(name);
    }
  }

  // Each kind of action of the key table is a window action of its own.
  void addWindowActions() {
    using Kind = AppKeyboardShortcutAction::Kind;
    const auto add = [this](Kind kind, std::function<void()> act) {
      window.add_action(std::string(Window::windowActionName(kind)), [this, kind, act = std::move(act)] {
        context.trace("shortcut " + std::to_string(static_cast<int>(kind)));
        act();
      });
    };
    const auto addValued = [this](Kind kind, std::function<void(std::int64_t)> act) {
      window.add_action_with_parameter(std::string(Window::windowActionName(kind)), Glib::VariantType("x"),
                                       [this, kind, act = std::move(act)](const Glib::VariantBase& parameter) {
                                         context.trace("shortcut " + std::to_string(static_cast<int>(kind)));
                                         act(Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(parameter).get());
                                       });
    };
    addValued(Kind::favoriteFolder, [this](std::int64_t index) {
      const auto& folders = favorites.folders();
      if (index >= 0 && index < static_cast<std::int64_t>(folders.size()))
        model.selectFolder(folders[static_cast<std::size_t>(index)].id);
    });
    add(Kind::lastFavoriteFolder, [this] {
      if (!favorites.folders().empty()) model.selectFolder(favorites.folders().back().id);
    });
    add(Kind::toggleSidebar, [this] { model.toggleSidebar(); });
    add(Kind::focusSearch, [this] { focusSearch(); });
    add(Kind::home, [this] { model.goHome(); });
    add(Kind::channelUpdates, [this] { toggleChannelNotifications(); });
    add(Kind::keyboardShortcuts, [this] {
      tooltips.hide();
      model.setShowsChannelNotifications(false);
      KeyboardShortcutsSheet::present(window, context.trace);
    });
    add(Kind::back, [this] {
      if (model.navigation().canStepBackward()) model.goBack();
    });
    add(Kind::forward, [this] {
      if (model.navigation().canStepForward()) model.goForward();
    });
    add(Kind::refresh, [this] { model.refreshCurrentPage(); });
    add(Kind::newFavoriteFolder, [this] { sidebar->presentNewFolder(); });
    add(Kind::settings, [this] { context.openSettings(); });
    add(Kind::saveVideo, [] { NoticeCenter::defaultCenter().showVideoFavoritePicker.post(); });
    add(Kind::cacheVideo, [] { NoticeCenter::defaultCenter().showVideoCachePicker.post(); });
    addValued(Kind::seekVideo, [this](std::int64_t seconds) {
      if (detail()) detail()->seekPlayback(seconds);
    });
    add(Kind::theaterMode, [this] {
      if (detail()) detail()->cycleDisplayMode();
    });
    add(Kind::toggleTheaterMode, [this] {
      if (detail()) detail()->toggleTheaterMode();
    });
    add(Kind::muteVideo, [this] {
      if (detail() && detail()->active()) detail()->player().evaluate("window.tessaryToggleMute?.()");
    });
    add(Kind::captions, [this] {
      if (detail() && detail()->active()) detail()->player().evaluate("window.tessaryToggleCaptions?.()");
    });
    add(Kind::pictureInPicture, [this] {
      if (detail() && detail()->active()) detail()->player().evaluate("window.tessaryRequestPictureInPicture?.()");
    });
  }

  // The shortcut badges show while Ctrl is held.
  void trackCommandKey(guint keyval, Gdk::ModifierType state, Window::ControlKeyEvent edge) {
    const bool controlKey = keyval == GDK_KEY_Control_L || keyval == GDK_KEY_Control_R;
    const bool inState = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    const bool held = Window::commandHeldAfter(controlKey ? edge : Window::ControlKeyEvent::none, inState);
    hints.setCommandHeld(held && window.is_active(), [this] { return !searchFocused; });
  }

  Window::KeyPress keyPress(guint keyval, guint keycode, Gdk::ModifierType state) {
    return keyPressOf(window, keyval, keycode, static_cast<unsigned>(state), !keysDown.insert(keycode).second);
  }

  void updateToolbar() {
    const auto state = services.state().stateCase();
    backButton.setEnabled(model.navigation().canStepBackward());
    forwardButton.setEnabled(model.navigation().canStepForward());
    sidebarButton.setTexts(L10n::t(model.sidebarExpanded() ? "收起侧栏" : "展开侧栏"), "Ctrl+B");
    const std::string measured = model.query().empty() ? L10n::t(Window::toolbarSearchPrompt(state)) : model.query();
    int textWidth = 0, textHeight = 0;
    search.create_pango_layout(measured)->get_pixel_size(textWidth, textHeight);
    const Window::AdaptiveToolbarLayout layout = Window::toolbarLayout(windowWidth, textWidth);
    searchCapsule.set_size_request(static_cast<int>(layout.searchWidth), 36);
    search.set_placeholder_text(Window::toolbarSearchPlaceholder(state, layout.usesCompactPrompt,
                                                                 [](std::string_view t) { return L10n::t(t); }));
    const bool spinning = Window::toolbarShowsSpinner(model.pendingPageLoad().has_value(), state);
    spinner.set_visible(spinning);
    spinner.set_spinning(spinning);
    const auto& list = notifications.notifications();
    unreadDot.set_visible(std::any_of(list.begin(), list.end(), [](const auto& n) { return !n.isRead; }));
  }

  void updateContent() {
    if (model.selectedFolderID()) {
      folder->showFolder(*model.selectedFolderID());
      stack.set_visible_child("folder");
    } else if (pageHostShowsHome()) {
      stack.set_visible_child("home");
    } else if (detail()) {
      stack.set_visible_child("video");
    } else if (controller->pageHost()->nativeRoute()) {
      stack.set_visible_child("native");
    } else {
      stack.set_visible_child("page");
    }
    // In the player's full screen the player alone fills the window.
    const bool shown = model.sidebarExpanded() && !(detail() && detail()->playerFullScreen());
    if (sidebar->get_visible() != shown) {
      sidebar->set_visible(shown);
      context.trace(shown ? "sidebar expanded" : "sidebar collapsed");
    }
    if (search.get_text().raw() != model.query()) {
      shownQuery = model.query();
      search.set_text(model.query());
      // A long link shows from its start, where its site is, unless the user is typing.
      if (!searchFocused) search.set_position(0);
    }
    if (model.showsChannelNotifications() != panel->get_visible()) {
      if (model.showsChannelNotifications()) {
        panel->popup();
        context.trace("panel open");
      } else {
        panel->popdown();
      }
    }
    updateToolbar();
  }

  // An alert for a store's message; dismissing it clears the message.
  void alert(int which, const std::optional<std::string>& message, const char* title, std::function<void()> clear) {
    if (!message || alertShowing[which]) return;
    alertShowing[which] = true;
    context.trace(std::string("alert ") + title);
    auto* dialog =
        new Gtk::MessageDialog(window, L10n::t(title), false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(L10n::t(*message));
    dialog->add_button(L10n::t("好"), Gtk::ResponseType::OK);
    dialog->signal_response().connect([this, dialog, which, clear](int) {
      alertShowing[which] = false;
      clear();
      delete dialog;
    });
    dialog->present();
  }
};

MainWindow::MainWindow(Shell::AppShell& shell, void* menu, std::function<void()> openSettings)
    : parts_(std::make_unique<Parts>(shell, std::move(openSettings))) {
  Parts& p = *parts_;
  p.window.set_default_size(1280, 800);
  p.window.set_size_request(760, 520);
  // The header bar shows no title; the desktop's task lists still name the application.
  p.window.set_title("Nimbrel");
  p.menuButton.set_child(p.menuIcon);
  p.menuButton.set_has_frame(false);
  p.menuButton.set_menu_model(Glib::wrap(static_cast<GMenuModel*>(menu), true));

  // Toolbar.
  p.sidebarButton.onClick([&p] { p.model.toggleSidebar(); });
  p.backButton.onClick([&p] { p.model.goBack(); });
  p.forwardButton.onClick([&p] { p.model.goForward(); });
  p.homeButton.onClick([&p] { p.model.goHome(); });
  p.refreshButton.onClick([&p] { p.model.refreshCurrentPage(); });
  p.bellButton.onClick([&p] { p.toggleChannelNotifications(); });
  p.helpButton.onClick([&p] {
    p.tooltips.hide();
    p.model.setShowsChannelNotifications(false);
    KeyboardShortcutsSheet::present(p.window, p.context.trace);
  });
  auto* navigation = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  navigation->append(p.backButton);
  navigation->append(p.forwardButton);
  navigation->append(p.homeButton);
  p.searchCapsule.add_css_class("toolbar-search");
  p.searchIcon.add_css_class("lumet-subtle");
  p.search.set_hexpand(true);
  p.search.set_has_frame(false);
  p.search.set_name("Tessary.ToolbarSearchField");
  p.searchCapsule.append(p.searchIcon);
  p.searchCapsule.append(p.search);
  p.searchCapsule.append(p.spinner);
  p.searchCapsule.set_valign(Gtk::Align::CENTER);
  p.centre.append(*navigation);
  p.centre.append(p.searchCapsule);
  p.centre.append(p.refreshButton);
  p.centre.set_valign(Gtk::Align::CENTER);
  p.headerBar.pack_start(p.sidebarButton);
  p.headerBar.set_title_widget(p.centre);
  p.unreadDot.add_css_class("unread-dot");
  p.unreadDot.set_halign(Gtk::Align::END);
  p.unreadDot.set_valign(Gtk::Align::START);
  p.unreadDot.set_margin_top(4);
  p.unreadDot.set_margin_end(3);
  p.unreadDot.set_can_target(false);
  p.unreadDot.set_size_request(8, 8);
  p.bell.set_child(p.bellButton);
  p.bell.add_overlay(p.unreadDot);
  p.headerBar.pack_end(p.menuButton);
  p.headerBar.pack_end(p.helpButton);
  p.headerBar.pack_end(p.bell);
  p.chrome = std::make_unique<WindowChromeView>(p.window, p.headerBar);

  // The search field: Return submits, a pasted platform link opens at once.
  p.search.signal_changed().connect([&p] {
    const std::string text = p.search.get_text().raw();
    const std::string old = p.shownQuery;
    p.shownQuery = text;
    if (text == p.model.query()) return;
    p.model.setQuery(text);
    if (Window::submitsOnTextChange(old, text)) p.model.submit(text);
  });
  p.search.signal_activate().connect([&p] { p.model.submit(p.search.get_text().raw()); });
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_enter().connect([&p] {
    p.searchFocused = true;
    p.searchCapsule.add_css_class("focused");
    p.hints.reset();
  });
  focus->signal_leave().connect([&p] {
    p.searchFocused = false;
    p.searchCapsule.remove_css_class("focused");
    p.search.set_position(0);
  });
  p.search.add_controller(focus);

  // Content: the sidebar beside the pages.
  p.sidebar = std::make_unique<FavoritesSidebar>(p.context);
  p.context.videoMenus = &p.videoMenus;
  p.home = std::make_unique<HomePage>(p.context);
  p.folder = std::make_unique<FolderPage>(p.context);
  p.panel = std::make_unique<ChannelNotificationsPanel>(
      p.context, [&p](const Library::ChannelUpdateNotification& n) { p.controller->openChannelNotification(n); });
  p.panel->set_parent(p.bellButton);
  p.panel->signal_closed().connect([&p] { p.model.setShowsChannelNotifications(false); });
  p.stack.add(*p.home, "home");
  p.stack.add(*p.folder, "folder");
  p.stack.set_vexpand(true);
  p.stack.set_hexpand(true);
  p.widthProbe.set_content_height(1);
  p.widthProbe.set_hexpand(true);
  p.widthProbe.signal_resize().connect([&p](int width, int) {
    const double full = width + (p.sidebar->get_visible() ? p.sidebar->get_width() : 0);
    if (full == p.windowWidth) return;
    p.windowWidth = full;
    Glib::signal_idle().connect_once([&p] { p.updateToolbar(); });
  });
  p.contentColumn.add_css_class("lumet-canvas");
  p.contentColumn.set_hexpand(true);
  p.sidebar->set_hexpand(false);
  p.contentColumn.append(p.widthProbe);
  p.contentColumn.append(p.stack);
  p.row.append(*p.sidebar);
  p.row.append(p.contentColumn);
  p.window.set_child(p.row);

  // The window's own keys and the mouse's side buttons, looked at before anything else: each
  // runs its window action.
  p.addWindowActions();
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [&p](guint keyval, guint keycode, Gdk::ModifierType state) {
        p.trackCommandKey(keyval, state, Window::ControlKeyEvent::pressed);
        const Window::KeyPress press = p.keyPress(keyval, keycode, state);
        if (p.handlePlaybackKey(press)) return true;
        const auto action = Window::shortcutAction(press, p.hasVideoDetail());
        if (!action || p.isMenuAccelerator(keyval, state)) return false;
        p.activate(*action);
        return true;
      },
      false);
  keys->signal_key_released().connect([&p](guint keyval, guint keycode, Gdk::ModifierType state) {
    p.keysDown.erase(keycode);
    p.trackCommandKey(keyval, state, Window::ControlKeyEvent::released);
  });
  p.window.add_controller(keys);
  auto buttons = Gtk::GestureClick::create();
  buttons->set_button(0);
  buttons->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  buttons->signal_pressed().connect([&p, raw = buttons.get()](int, double x, double y) {
    const unsigned button = raw->get_current_button();
    if (const auto action = Window::mouseButtonAction(button)) {
      raw->set_state(Gtk::EventSequenceState::CLAIMED);
      p.activate(*action);
      return;
    }
    if ((button == 1 || button == 3) && p.searchFocused) {
      graphene_rect_t bounds;
      const bool inside =
          gtk_widget_compute_bounds(GTK_WIDGET(p.searchCapsule.gobj()), GTK_WIDGET(p.window.gobj()), &bounds) &&
          x >= bounds.origin.x && x < bounds.origin.x + bounds.size.width && y >= bounds.origin.y &&
          y < bounds.origin.y + bounds.size.height;
      if (!inside) p.resignSearchFieldEditor();
    }
  });
  p.window.add_controller(buttons);
  p.window.property_is_active().signal_changed().connect([&p] {
    if (p.window.is_active()) {
      p.model.checkForChannelUpdates();
    } else {
      p.hints.reset();
      p.keysDown.clear();
    }
  });
  // Disconnected with the others when the window goes: its unmap comes while the window is
  // destroyed, after the tooltip's popover has gone.
  p.connections.push_back(p.window.signal_map().connect([&p] {
    p.model.appear();
    p.controller->openPendingChannelNotification();
  }));
  p.connections.push_back(p.window.signal_unmap().connect([&p] {
    p.model.disappear();
    p.tooltips.hide();
    p.hints.reset();
  }));

  // What the window observes.
  p.connections.push_back(p.model.changed.connect([&p] { p.updateContent(); }));
  p.connections.push_back(p.controller->pageChanged.connect([&p] { p.pageHostChanged(); }));
  p.connections.push_back(p.controller->detailChanged.connect([&p] { p.updateContent(); }));
  p.connections.push_back(p.controller->detailWillEnd.connect([&p] { p.dropDetailView(); }));
  p.connections.push_back(p.services.stateChanged.connect([&p](const LocalServiceManager::State& s) {
    const bool ready = s.stateCase() == LocalServiceManager::State::Case::ready;
    // The first video page then finds its player web view built and started.
    if (ready) PlayerWebViewPool::shared().prewarm();
    if (p.nativePage) p.nativePage->setServiceReady(ready);
    p.updateToolbar();
  }));
  p.connections.push_back(p.favorites.changed.connect(
      [&p] { p.alert(0, p.favorites.errorMessage(), "本地收藏夹", [&p] { p.favorites.clearErrorMessage(); }); }));
  p.connections.push_back(p.subscriptions.changed.connect(
      [&p] { p.alert(1, p.subscriptions.errorMessage(), "本地订阅", [&p] { p.subscriptions.clearErrorMessage(); }); }));
  p.connections.push_back(p.notifications.changed.connect([&p] { p.updateToolbar(); }));
  NoticeCenter& notices = NoticeCenter::defaultCenter();
  p.connections.push_back(notices.appLanguageDidChange.observe([this, &p] {
    refreshTexts();
    p.rebuildNativePage();
  }));
  p.connections.push_back(notices.focusLocation.observe([&p] { p.focusSearch(); }));
  p.connections.push_back(notices.goHome.observe([&p] { p.model.goHome(); }));
  p.connections.push_back(notices.toggleSidebar.observe([&p] { p.model.toggleSidebar(); }));
  p.connections.push_back(notices.newFavoriteFolder.observe([&p] { p.sidebar->presentNewFolder(); }));
  p.connections.push_back(
      notices.openChannelUpdateVideo.observe([&p] { p.controller->openPendingChannelNotification(); }));
  p.connections.push_back(notices.showVideoFavoritePicker.observe([&p] { p.showPicker(); }));
  p.connections.push_back(notices.localDataImported.observe([&p] { p.controller->reloadStores(); }));
  // One tick a minute for every relative time of the window.
  p.minuteTimer = p.controller->timers().every(std::chrono::minutes(1), [&p] { p.minuteTick.emit(); });

  p.controller->loadStores();
  refreshTexts();
  p.updateContent();
}

MainWindow::~MainWindow() {
  Parts& p = *parts_;
  for (sigc::connection& c : p.connections) c.disconnect();
  p.minuteTimer.cancel();
  p.panel->unparent();
  // The detail page goes first, then the detail model stops (and leaves its player) before the
  // other views go.
  p.dropDetailView();
  p.controller->endPageHost();
  p.hostView.reset();
}

Gtk::ApplicationWindow& MainWindow::window() { return parts_->window; }

bool MainWindow::openSharedLink(const std::string& link) { return parts_->model.openSharedLink(link); }

void MainWindow::refreshTexts() {
  Parts& p = *parts_;
  p.menuButton.set_tooltip_text(L10n::t("设置"));
  p.backButton.setTexts(L10n::t("返回"), "Ctrl+[");
  p.forwardButton.setTexts(L10n::t("前进"), "Ctrl+]");
  p.homeButton.setTexts(L10n::t("首页"), "H");
  p.refreshButton.setTexts(L10n::t("刷新"), "R");
  p.bellButton.setTexts(L10n::t("频道更新"), "U");
  p.helpButton.setTexts(L10n::t("键盘快捷键"), "?");
  p.sidebar->refreshTexts();
  p.home->refreshTexts();
  p.folder->refreshTexts();
  p.panel->refreshTexts();
  p.updateToolbar();
  p.context.trace("main texts " + std::string(rawValue(currentAppLanguage())));
}

}  // namespace Nimbrel::Views
