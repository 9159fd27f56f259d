/*
 * Fills the main window: a stack of folder, home, video, native and web pages beside the sidebar,
 * with the search field and notifications panel kept in step. Model and store signals arrive
 * through the connections made in observe(). pageHostChanged() builds or drops the video and
 * native pages, and updateContent() then brings the widgets in line with the state. The widgets
 * must exist before observe() runs, and the destructor cuts the connections before it takes the
 * views apart. Trace lines report the steps to the window tests.
 */
#include "app/views/main_window.hpp"

#include "app/views/main_window_state.hpp"
#include "app/views/next_frame.hpp"

#include <memory>

namespace Nimbrel::Views {

namespace {

using Window::AppDestination;

// The space around the content column, in points.
constexpr int kContentColumnInset = 8;

}  // namespace

// Has to run before pageHostMade(), which attaches the model to the view made here.
BrowserWebView& MainWindow::Parts::makePageWebView() {
  hostView = std::make_unique<PageHostWebView>();
  return *hostView;
}

// Adds the three stack pages that belong to the page host; "home" and "folder" come from
// buildContent().
void MainWindow::Parts::pageHostMade(BrowserModel& host) {
  hostView->attach(host);
  stack.add(*Glib::wrap(hostView->widget()), "page");
  nativePages.set_vexpand(true);
  nativeBox.append(nativePages);
  stack.add(nativeBox, "native");
  stack.add(videoBox, "video");
}

void MainWindow::Parts::pageHostChanged() {
  BrowserModel& host = *controller->pageHost();
  if (VideoDetailModel* shown = host.videoDetail()) {
    // The player's web view stays in its page for the model's life.
    GtkWidget* player = playerWidget(shown->player());
    // The player's widget identifies the video page on screen: the same player keeps its view, and
    // a different one drops the old view before the new one is built.
    if (player != playerShown) {
      dropDetailView();
      detailView = std::make_unique<VideoDetailView>(VideoDetailView::Inputs{*shown,
                                                                             favorites,
                                                                             controller->detailCache(),
                                                                             controller->cacheStatus(),
                                                                             player,
                                                                             Shell::fetchVideoMetadata(),
                                                                             shell.images(),
                                                                             {},
                                                                             localServerURL()});
      detailView->signal_navigate().connect(
          [this](const std::string& address) { model.open(AppDestination::page(address)); });
      detailView->set_vexpand(true);
      // Connected before the view joins `videoBox`, so its first layout is not missed.
      traceFirstDetailFrame(shown->route().id);
      videoBox.append(*detailView);
      playerShown = player;
    }
  } else if (playerShown) {
    dropDetailView();
  }
  if (const auto& route = host.nativeRoute()) {
    // The same address is shown again only when the reload count has moved, for example from 3 to
    // 4.
    if (*route != nativePageShown || host.nativePageReloadSequence() != nativeReloadShown) showNativePage(*route);
  } else if (nativePage) {
    // Only the note of what is on screen is cleared; nothing is dropped from `nativePages` here.
    nativePage = nullptr;
    nativePageShown.clear();
  }
  updateContent();
}

// Does no harm when no view is shown. The view leaves the box before it is destroyed, and clearing
// `playerShown` makes the next pageHostChanged() with a video build a new view.
void MainWindow::Parts::dropDetailView() {
  detailFrameTrace.disconnect();
  if (detailView) videoBox.remove(*detailView);
  detailView.reset();
  // With the state unset, the next video page reports its own from the start.
  upNextPulsing.reset();
  playerShown = nullptr;
}

void MainWindow::Parts::showNativePage(const std::string& url) {
  const std::int64_t reloadSequence = controller->pageHost()->nativePageReloadSequence();
  const bool reloaded = reloadSequence != nativeReloadShown;
  nativePage = nullptr;
  // Address and reload count are recorded before the route is parsed, so an address without a
  // native page is not tried again at every change.
  nativePageShown = url;
  nativeReloadShown = reloadSequence;
  const auto route = Pages::NativePageRoute::from(url);
  if (!route) return;
  // A reload builds the page afresh from the data it loads again.
  if (reloaded) nativePages.drop(*route);
  // The maker uses `route` by reference, so it is valid only during this call; the handlers it
  // connects capture `this` instead.
  nativePage = &nativePages.show(*route, [&] {
    NativePageView::Actions actions;
    actions.videoMenus = &videoMenus;
    actions.restartServices = [this] { controller->restartServices(); };
    actions.trace = context.trace;
    auto page = std::make_unique<NativePageView>(*route, favorites, subscriptions, std::move(actions),
                                                 Pages::NativePageModel::Dependencies::standard(), shell.images());
    page->signal_navigate().connect([this](const std::string& address) { model.open(AppDestination::page(address)); });
    page->signal_playlist_saved().connect([this](const std::string& folderID) { model.selectFolder(folderID); });
    page->set_vexpand(true);
    return page;
  });
  // The state handler in observe() tells only the page in `nativePage`, so a page coming on screen
  // is given the present state here.
  nativePage->setServiceReady(services.state().stateCase() == LocalServiceManager::State::Case::ready);
}

void MainWindow::Parts::rebuildNativePage() {
  if (!nativePage) return;
  // A copy, because showNativePage() assigns the member while it still reads its argument.
  const std::string shown = nativePageShown;
  // Dropped first, so that showNativePage() makes the page anew with the present texts.
  if (const auto route = Pages::NativePageRoute::from(shown)) nativePages.drop(*route);
  showNativePage(shown);
  updateContent();
}

namespace {

// The texts of the drawn labels inside `widget`, in order.
void drawnTexts(Gtk::Widget& widget, std::string& out) {
  // An unmapped widget is skipped with everything inside it, such as the hidden pages of a stack.
  if (!widget.get_mapped()) return;
  if (GTK_IS_LABEL(widget.gobj())) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget.gobj()));
    // The separator goes in only once there is text before it: labels "A" and "B" give "A | B".
    if (text && *text) out += std::string(out.empty() ? "" : " | ") + text;
  }
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) drawnTexts(*child, out);
}

}  // namespace

// For the window tests: what the page on screen says, once it is drawn after a change of page
// or language.
void MainWindow::Parts::traceShownTexts() {
  // Without tracing, the walk over the widgets and the wait for a frame are skipped.
  if (!context.traces) return;
  afterNextFrame(
      stack, shownTextsTrace,
      [this] {
        std::string texts;
        if (Gtk::Widget* shown = stack.get_visible_child()) drawnTexts(*shown, texts);
        context.trace("shown texts " + stack.get_visible_child_name() + ": " + texts);
      },
      true);
}

// For the window tests: the titles of the player's controls, read after what the page was told
// last.
void MainWindow::Parts::tracePlayerTexts(VideoDetailModel& shown) {
  if (!context.traces) return;
  // The answer comes through a callback, so the lambda copies the trace function and does not
  // depend on the window's parts.
  shown.player().evaluate(
      "Array.from(document.querySelectorAll('.tessary-bar .tessary-button'), (b) => b.title).join(' | ')",
      [trace = context.trace](const std::optional<std::string>& json) {
        trace("player texts: " + json.value_or("none"));
      });
}

void MainWindow::Parts::showPicker() {
  const auto video = shownVideo();
  if (!video) return;
  // Until metadata with a title is there, the ID serves as the title and the author stays empty.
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
  // Each ticked name brings its own leading space, so a video in no folder ends the line at
  // "ticked".
  context.trace("picker " + video->id + " ticked" + ticked);
  // The detail page answers for a video whose record it shows.
  if (detailView && detailView->canShowFavoritePicker()) return detailView->showFavoritePicker();
  presentFavoritePicker(window, favorites, Library::FavoriteVideo{video->id, title, author, Library::now()});
}

// The content column sits as a rounded card in the sidebar's colour (the canvas's while the
// sidebar is hidden), 8 points in from the window's edges; the player edge to edge in theater
// mode takes the full width with square corners.
void MainWindow::Parts::frameContentColumn(bool sidebarShown) {
  // A selected folder covers the video, so theater mode affects the frame only while no folder is
  // selected.
  const bool edgeToEdge = !model.selectedFolderID() && detail() && model.playerTheaterMode();
  contentColumn.set_margin_end(edgeToEdge ? 0 : kContentColumnInset);
  contentColumn.set_margin_bottom(kContentColumnInset);
  // The start margin goes when the sidebar borders the column. With the sidebar shown the start,
  // end and bottom margins are 0, 8 and 8; hidden, 8 each; edge to edge, 0, 0 and 8.
  contentColumn.set_margin_start(edgeToEdge || sidebarShown ? 0 : kContentColumnInset);
  if (edgeToEdge)
    contentColumn.add_css_class("edge-to-edge");
  else
    contentColumn.remove_css_class("edge-to-edge");
  // One class is removed as the other is added, so the row carries exactly one of the two.
  row.remove_css_class(sidebarShown ? "lumet-canvas" : "lumet-sidebar");
  row.add_css_class(sidebarShown ? "lumet-sidebar" : "lumet-canvas");
}

void MainWindow::Parts::updateContent() {
  // The order of the branches is their precedence: a selected folder hides any page, then come
  // home, the video, a native page and last the web page.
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
  // Compared first, so that the trace has one line for each real change and not one for each
  // update.
  if (sidebar->get_visible() != shown) {
    sidebar->set_visible(shown);
    context.trace(shown ? "sidebar expanded" : "sidebar collapsed");
  }
  frameContentColumn(shown);
  if (search.get_text().raw() != model.query()) {
    shownQuery = model.query();
    // True only while set_text() runs, which lets a change handler tell this text from the user's
    // typing.
    showingQuery = true;
    search.set_text(model.query());
    showingQuery = false;
    // A long link shows from its start, where its site is, unless the user is typing.
    if (!searchFocused) search.set_position(0);
  }
  // The panel is touched only when it and the model disagree, so repeated updates neither reopen
  // nor close it again.
  if (model.showsChannelNotifications() != panel->get_visible()) {
    if (model.showsChannelNotifications()) {
      panel->popup();
      context.trace("panel open");
      // Drawn, its rows take clicks: window tests wait for the line.
      afterNextFrame(
          *panel, panelFrameTrace, [this] { context.trace("panel drawn"); }, true);
    } else {
      panel->popdown();
    }
  }
  updateToolbar();
  if (detailView) Glib::signal_idle().connect_once([this] { traceUpNext(); }, Glib::PRIORITY_HIGH_IDLE);
  // Updates are far more frequent than page changes; the texts are traced here only when another
  // page comes up.
  if (stack.get_visible_child_name().raw() != shownPage) {
    shownPage = stack.get_visible_child_name().raw();
    traceShownTexts();
  }
}

void MainWindow::Parts::traceUpNext() {
  // The call comes from an idle source, and the view may have been dropped in the meantime.
  if (!detailView) return;
  const bool pulsing = detailView->showsRecommendationsPlaceholder();
  // An unset state equals neither true nor false, so the first check for a new view always traces
  // a line.
  if (pulsing == upNextPulsing) return;
  upNextPulsing = pulsing;
  context.trace(pulsing ? "up-next placeholder" : "up-next settled");
}

void MainWindow::Parts::traceFirstDetailFrame(const std::string& videoID) {
  if (!context.traces) return;
  // The handler must disconnect itself after the first layout, but the connection exists only once
  // connect() has returned. The shared holder lets it be filled in afterwards.
  auto laidOut = std::make_shared<sigc::connection>();
  *laidOut = detailView->signal_laid_out().connect([this, videoID, laidOut] {
    laidOut->disconnect();
    afterNextFrame(window, detailFrameTrace, [this, videoID] { context.trace("video frame " + videoID); });
  });
}

void MainWindow::Parts::alert(int which, const std::optional<std::string>& message, const char* title,
                              const std::function<void()>& clear) {
  // Each value of `which` has at most one dialog at a time: 0 is for favorites and 1 for
  // subscriptions. A change without a message ends here too.
  if (!message || alertShowing[which]) return;
  alertShowing[which] = true;
  context.trace(std::string("alert ") + title);
  auto* dialog =
      new Gtk::MessageDialog(window, L10n::t(title), false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(L10n::t(*message));
  dialog->add_button(L10n::t("好"), Gtk::ResponseType::OK);
  dialog->signal_response().connect([this, dialog, which, clear](int) {
    // Lowered before clear(), so that a further message arriving during that call can open its own
    // dialog.
    alertShowing[which] = false;
    clear();
    // The delete comes last because the handler belongs to the dialog it destroys.
    delete dialog;
  });
  dialog->present();
}

void MainWindow::Parts::buildContent() {
  Parts& p = *this;
  p.sidebar = std::make_unique<FavoritesSidebar>(p.context);
  // Set before the home and folder pages are made, since they are given this context.
  p.context.videoMenus = &p.videoMenus;
  p.home = std::make_unique<HomePage>(p.context);
  p.folder = std::make_unique<FolderPage>(p.context);
  p.panel = std::make_unique<ChannelNotificationsPanel>(
      p.context, [&p](const Library::ChannelUpdateNotification& n) { p.controller->openChannelNotification(n); });
  // The panel is attached by hand and not through a container, so the destructor has to unparent
  // it.
  p.panel->set_parent(p.bellButton);
  // The panel can also close by itself, on a click outside for instance; this keeps the model in
  // step.
  p.panel->signal_closed().connect([&p] { p.model.setShowsChannelNotifications(false); });
  p.stack.add(*p.home, "home");
  p.stack.add(*p.folder, "folder");
  p.stack.set_vexpand(true);
  p.stack.set_hexpand(true);
  // A strip one unit high that spans the column; its resize signal is how the window learns its
  // width.
  p.widthProbe.set_content_height(1);
  p.widthProbe.set_hexpand(true);
  p.widthProbe.signal_resize().connect([&p](int width, int) {
    // The sidebar's width is added back, so the toolbar works from the full width: a column of 900
    // beside a sidebar of 260 gives 1160. An unchanged total needs no update.
    const double full = width + (p.sidebar->get_visible() ? p.sidebar->get_width() : 0);
    if (full == p.windowWidth) return;
    p.windowWidth = full;
    // After this layout, ahead of the next frame: an idle of the default priority waits behind
    // the frames of the start's spinner.
    Glib::signal_idle().connect_once(
        [&p] {
          p.updateToolbar();
          p.traceHeaderAfterNextFrame();
        },
        Glib::PRIORITY_HIGH_IDLE);
  });
  p.contentColumn.add_css_class("lumet-canvas");
  p.contentColumn.add_css_class("lumet-content-column");
  p.contentColumn.set_overflow(Gtk::Overflow::HIDDEN);
  p.contentColumn.set_hexpand(true);
  p.sidebar->set_hexpand(false);
  p.contentColumn.append(p.widthProbe);
  p.contentColumn.append(p.stack);
  p.row.append(*p.sidebar);
  p.row.append(p.contentColumn);
  p.window.set_child(p.row);
}

void MainWindow::Parts::observe(MainWindow& self) {
  Parts& p = *this;
  // Connections are collected so that the destructor can cut them; their handlers refer to these
  // parts.
  p.connections.push_back(p.model.changed.connect([&p] { p.updateContent(); }));
  p.connections.push_back(p.controller->pageChanged.connect([&p] { p.pageHostChanged(); }));
  p.connections.push_back(p.controller->detailChanged.connect([&p] { p.updateContent(); }));
  p.connections.push_back(p.controller->detailWillEnd.connect([&p] { p.dropDetailView(); }));
  p.connections.push_back(p.services.stateChanged.connect([&p](const LocalServiceManager::State& s) {
    const bool ready = s.stateCase() == LocalServiceManager::State::Case::ready;
    if (p.nativePage) p.nativePage->setServiceReady(ready);
    p.updateToolbar();
  }));
  // Store errors arrive with the ordinary change signal, and alert() ignores the changes that
  // carry none.
  p.connections.push_back(p.favorites.changed.connect(
      [&p] { p.alert(0, p.favorites.errorMessage(), "本地收藏夹", [&p] { p.favorites.clearErrorMessage(); }); }));
  p.connections.push_back(p.subscriptions.changed.connect(
      [&p] { p.alert(1, p.subscriptions.errorMessage(), "本地订阅", [&p] { p.subscriptions.clearErrorMessage(); }); }));
  p.connections.push_back(p.notifications.changed.connect([&p] { p.updateToolbar(); }));
  NoticeCenter& notices = p.shell.notices();
  p.connections.push_back(notices.appLanguageDidChange.observe([&self, &p] {
    // The window's own texts come first, then the pages; the trace of the shown texts is last so
    // that it reads the new language.
    self.refreshTexts();
    p.rebuildNativePage();
    // The video page on screen takes the new texts where it stands, and its player's skin too.
    if (p.detailView) p.detailView->refreshTexts();
    if (VideoDetailModel* shown = p.detail()) {
      shown->updateLanguage();
      p.tracePlayerTexts(*shown);
    }
    p.traceShownTexts();
  }));
  p.connections.push_back(
      notices.openChannelUpdateVideo.observe([&p] { p.controller->openPendingChannelNotification(); }));
  p.connections.push_back(notices.localDataImported.observe([&p] { p.controller->reloadStores(); }));
  // One tick a minute for every relative time of the window.
  p.minuteTimer = p.controller->timers().every(std::chrono::minutes(1), [&p] { p.minuteTick.emit(); });
}

MainWindow::MainWindow(Shell::AppShell& shell, DisplayServices display, void* menu, std::function<void()> openSettings)
    : parts_(std::make_unique<Parts>(shell, display, std::move(openSettings))) {
  Parts& p = *parts_;
  p.buildWindow(menu);
  p.connectSearch();
  p.buildContent();
  p.installInput();
  p.followWindowState();
  // Observes only now, because the handlers use the widgets made by the steps above.
  p.observe(*this);

  // Loaded after observe(), so that changes and errors announced while loading reach the handlers.
  p.controller->loadStores();
  refreshTexts();
  p.updateContent();
}

MainWindow::~MainWindow() {
  Parts& p = *parts_;
  // Cut first, so that no signal sent while the views are taken apart runs a handler on them.
  for (sigc::connection& c : p.connections) c.disconnect();
  p.headerTrace.disconnect();
  p.minuteTimer.cancel();
  // A popover attached with set_parent() must be detached before its parent, the bell button, is
  // destroyed.
  p.panel->unparent();
  // The detail page goes first, then the detail model stops (and leaves its player) before the
  // other views go.
  p.dropDetailView();
  p.controller->endPageHost();
  // Released after the page host has ended, since the view is attached to that host's model.
  p.hostView.reset();
}

Gtk::ApplicationWindow& MainWindow::window() { return parts_->window; }

bool MainWindow::openSharedLink(const std::string& link) { return parts_->model.openSharedLink(link); }

// Run once at the start and again at each language change. It reaches into the sidebar, the pages
// and the panel, so buildContent() must have made them.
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
