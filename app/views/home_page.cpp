/*
 * Builds the scrolling start page: a header with the service state, the subscribed channels, the
 * downloaded videos and the watch history. Content holds the widgets and the two card lists; its
 * build steps run once, in the order the sections stand, and follow() then ties the sections to
 * the stores' signals. A signal leads to a refresh function that reads the store again and
 * synchronizes the card list its grid shows. Width changes arrive through size allocation and are
 * handled on a later idle turn, because they rebuild widgets.
 */
#include "app/views/home_page.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/card_reveal.hpp"
#include "app/views/help_dialogs.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/subscribed_channels_section.hpp"
#include "app/views/video_grid.hpp"
#include "app/window/window_rules.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>

#include <unordered_map>

namespace Nimbrel::Views {

// Home page --------------------------------------------------------------------------------

struct HomePage::Content {
  WindowContext& context;
  std::vector<sigc::connection> connections;
  // The handlers capture this object, so they are cut off before any of the members they use is
  // destroyed.
  ~Content() {
    for (auto& c : connections) c.disconnect();
  }
  Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 16};
  Gtk::Picture logo;
  Gtk::Label name{"Nimbrel"}, subtitle;
  Gtk::Box failure{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label failureText;
  Gtk::Button retry, logs;
  // Subscribed channels: the native pages' section, told the page's width.
  std::unique_ptr<SubscribedChannelsSection> channels;
  // The page width last passed on to the channels section; an allocation with the same width is
  // ignored.
  int channelsWidth = 0;
  Gtk::Label historyTitle, historyCount, historyEmptyText;
  Gtk::Box historyEmpty{Gtk::Orientation::HORIZONTAL, 12};
  LumetIcon historyEmptyIcon{"clock-counter-clockwise", 16};
  Glib::RefPtr<Gio::ListStore<CardItem>> historyItems = Gio::ListStore<CardItem>::create();
  // Null until buildHistory() has run. refreshHistory() uses it without a check, so it must not be
  // called earlier.
  Gtk::GridView* historyGrid = nullptr;
  // Downloaded videos: shown while the offline cache holds one; two rows of cards until the
  // count is clicked.
  Gtk::Box downloads{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box downloadsHeader{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label downloadsTitle;
  Glib::RefPtr<Gio::ListStore<CardItem>> downloadItems = Gio::ListStore<CardItem>::create();
  Gtk::GridView* downloadsGrid = nullptr;
  // Where the first downloaded card stands, as last told to the trace.
  std::string firstDownloadTraced;

  // The centre of the first downloaded card's thumbnail in the window's surface, for the trace.
  void traceFirstDownload() {
    // With the section hidden, or no card in it, there is no position to report.
    if (!downloads.get_visible() || !downloadsGrid || downloadItems->get_n_items() == 0) return;
    const std::string id = downloadItems->get_item(0)->id;
    // The grid reuses its cells, so their order among the children need not be the order of the
    // list: the card is found by the id of the item it is bound to. A card that cannot be placed
    // in the window's coordinates is passed over.
    for (Gtk::Widget* cell = downloadsGrid->get_first_child(); cell; cell = cell->get_next_sibling()) {
      auto* card = dynamic_cast<VideoCard*>(cell->get_first_child());
      double x = 0, y = 0, sx = 0, sy = 0;
      if (!card || !card->item() || card->item()->id != id ||
          !card->translate_coordinates(context.window, card->get_width() / 2.0, 62, x, y))
        continue;
      // The window's content can start inside its surface, past a shadow, so that offset is added:
      // x 130.4 with an offset of 14 is traced as 144, the fraction dropped.
      context.window.get_surface_transform(sx, sy);
      std::string line = "home-card " + id + " " + std::to_string(static_cast<int>(x + sx)) + " " +
                         std::to_string(static_cast<int>(y + sy));
      // This runs on every frame of a traced run; a line is written only when the card or its
      // place has changed.
      if (line == firstDownloadTraced) return;
      firstDownloadTraced = line;
      context.trace(line);
      return;
    }
  }
  // Kept here and not in the toggle button, which is made anew at each refresh.
  bool downloadsExpanded = false;
  // The column's width when the collapsed count was last worked out; -1 before that. Allocation
  // compares against it to tell whether the count may be out of date.
  int downloadsWidth = -1;
  // Only the cards in view of the page are made.
  CardReveal reveal;
  // Pending work that HomePage's destructor cancels; these two are not in the connections list.
  sigc::connection cardsReport, downloadsResize;

  Content(WindowContext& c, Gtk::Widget& page) : context(c), reveal(page) {
    reveal.signal_revealed().connect([this] { traceCardsSoon(context, cardsReport); });
  }

  // Lays out a title and its count in one row. The title expands, which pushes the count to the
  // right edge. The row is managed by the container it is appended to, while both labels stay
  // members so that their texts can be changed later.
  Gtk::Box& sectionHeader(Gtk::Label& title, Gtk::Label& count) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    title.add_css_class("section-title");
    title.set_xalign(0);
    title.set_hexpand(true);
    count.add_css_class("lumet-caption");
    row->append(title);
    row->append(count);
    row->set_margin_bottom(18);
    return *row;
  }

  void refreshService() {
    const LocalServiceManager::State& state = context.services.state();
    subtitle.set_text(L10n::t(Window::homeSubtitle(state.stateCase())));
    // The failure row, with its retry and log buttons, shows in the failed state alone. Its text
    // is left as it was in other states, since it is hidden then.
    const bool failed = state.stateCase() == LocalServiceManager::State::Case::failed;
    failure.set_visible(failed);
    if (failed) {
      failureText.set_text(L10n::t(state.text()));
      failureText.set_tooltip_text(L10n::t(state.text()));
    }
  }

  // Needs the channels section to exist, so the constructor creates it before follow() and
  // refreshTexts() can lead here.
  void refreshChannels() {
    channels->setAvailable(context.services.state().stateCase() == LocalServiceManager::State::Case::ready);
  }

  // Rebuilds the section from the cache: visibility, then the count at the header's end, then the
  // cards. It runs when the cache changes, when the width changes, when the count is clicked and
  // when the language changes.
  void refreshDownloads() {
    const std::vector<VideoCacheEntry> entries = context.videoCache.entriesNewestFirst();
    downloads.set_visible(!entries.empty());
    // What follows the title is the count from the last refresh, a label or a button. It is taken
    // out first, so that the header holds one count at most.
    if (downloadsHeader.get_last_child() != &downloadsTitle) downloadsHeader.remove(*downloadsHeader.get_last_child());
    if (entries.empty()) return downloadItems->remove_all();
    // Recorded before the cards change, so that an allocation at this same width does not ask for
    // another refresh.
    downloadsWidth = column.get_width();
    const double width = std::max(0.0, static_cast<double>(downloadsWidth));
    const auto limit = static_cast<std::size_t>(Pages::homeGridCollapsedLimit(width, 220, 18));
    // With a limit of 8, 12 entries show 8 cards and a clickable count, or all 12 once expanded; 8
    // entries all show, under a plain label, since there is nothing to expand.
    const bool canExpand = limit < entries.size();
    const std::string count = videoCountText(entries.size());
    if (canExpand) {
      downloadsHeader.append(expandToggleButton(count, downloadsExpanded, [this] {
        downloadsExpanded = !downloadsExpanded;
        refreshDownloads();
      }));
    } else {
      auto* label = Gtk::make_managed<Gtk::Label>(count);
      label->add_css_class("lumet-caption");
      downloadsHeader.append(*label);
    }
    const std::size_t shown = downloadsExpanded || !canExpand ? entries.size() : limit;
    std::vector<Glib::RefPtr<CardItem>> items;
    for (std::size_t i = 0; i < shown; ++i)
      items.push_back(CardItem::create(entries[i].videoID, entries[i].title, entries[i].author,
                                       Library::dateFromUnix(static_cast<double>(entries[i].cachedAt))));
    syncCards(downloadItems, std::move(items));
  }

  // Turns the watch entries into cards, in the history's own order and with the author left empty.
  // The count is blank for an empty history, where the placeholder takes the grid's place.
  void refreshHistory() {
    const auto& entries = context.history.entries();
    std::vector<Glib::RefPtr<CardItem>> items;
    for (const WatchEntry& e : entries)
      items.push_back(CardItem::create(e.id, e.title, {}, secondsSinceReferenceDate(e.watchedAt)));
    syncCards(historyItems, std::move(items));
    historyCount.set_text(entries.empty() ? "" : videoCountText(entries.size()));
    historyEmpty.set_visible(entries.empty());
    historyGrid->set_visible(!entries.empty());
    traceCardsSoon(context, cardsReport);
  }

  // Steps of the page's construction ---------------------------------------------------------

  void buildHeader() {
    // Without a bundle the picture stays empty, but the size request below still holds its place
    // beside the name.
    if (const auto bundle = ResourceBundle::location())
      logo.set_filename((*bundle / "Brand" / "home-logo.png").string());
    logo.set_size_request(52, 37);
    logo.set_content_fit(Gtk::ContentFit::CONTAIN);
    logo.set_can_shrink(true);
    auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    name.add_css_class("home-name");
    name.set_xalign(0);
    subtitle.add_css_class("lumet-subtle");
    subtitle.set_xalign(0);
    // Long in some languages: it wraps rather than hold the window wide.
    subtitle.set_wrap(true);
    // Breaks inside a word where a whole one does not fit. The page does not scroll sideways, so a
    // long word would otherwise set its least width.
    subtitle.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    titles->append(name);
    titles->append(subtitle);
    titles->set_valign(Gtk::Align::CENTER);
    header.append(logo);
    header.append(*titles);
    header.set_margin_bottom(40);
    column.append(header);
  }

  // Beside the title, not above the sections: the cards stay where they are when the services
  // fail and when they are started again.
  void buildFailureRow() {
    failureText.add_css_class("lumet-caption");
    // A long message is shortened with an ellipsis; refreshService() puts the full text in the
    // tooltip.
    failureText.set_ellipsize(Pango::EllipsizeMode::END);
    failureText.set_hexpand(false);
    styleLumetButton(retry, LumetButtonVariant::secondary, true);
    styleLumetButton(logs, LumetButtonVariant::secondary, true);
    // A retry is a full restart: the services are stopped and the failed state is replaced by idle
    // before they are started.
    retry.signal_clicked().connect([this] {
      context.services.stop();
      context.services.setState(LocalServiceManager::State::idle());
      context.services.start();
    });
    // The callback holds a copy of the button's text and nothing of the page, so it can still run
    // after the page is gone.
    logs.signal_clicked().connect([this] {
      context.services.revealDataDirectory(
          [title = logs.get_label()](const std::filesystem::path& folder) { showUnopenedFolder(title, folder); });
    });
    failure.append(failureText);
    failure.append(retry);
    failure.append(logs);
    failure.set_hexpand(true);
    failure.set_halign(Gtk::Align::END);
    failure.set_valign(Gtk::Align::CENTER);
    header.append(failure);
  }

  void buildDownloads() {
    downloadsTitle.add_css_class("section-title");
    downloadsTitle.set_xalign(0);
    downloadsTitle.set_hexpand(true);
    downloadsHeader.append(downloadsTitle);
    downloadsHeader.set_margin_bottom(18);
    downloads.append(downloadsHeader);
    const auto openDownload = [this](const std::string& id) {
      // An id that yields no watch address opens nothing.
      if (const auto url = Library::watchURL(id)) context.model.open(Window::AppDestination::page(*url));
    };
    downloadsGrid = &makeVideoGrid(
        context, downloadItems, [openDownload](const CardItem& item) { openDownload(item.id); }, {},
        [openDownload, &cache = context.videoCache](const CardItem& item) {
          // The id is copied because the menu's actions run later, when the card's item may have
          // been replaced. Removing a video touches the cache alone: the section is redrawn when
          // the cache reports the change.
          const std::string id = item.id;
          return VideoMenuTarget{
              id, item.title, item.author, [openDownload, id] { openDownload(id); }, [&cache, id] { cache.remove(id); },
              {}};
        });
    downloadsGrid->set_valign(Gtk::Align::START);
    reveal.watch(*downloadsGrid);
    downloads.append(*downloadsGrid);
    downloads.set_margin_bottom(28);
    column.append(downloads);
  }

  void buildHistory() {
    column.append(sectionHeader(historyTitle, historyCount));
    historyEmptyIcon.add_css_class("lumet-subtle");
    historyEmptyText.add_css_class("empty-state");
    historyEmpty.append(historyEmptyIcon);
    historyEmpty.append(historyEmptyText);
    historyEmpty.set_halign(Gtk::Align::CENTER);
    historyEmpty.set_size_request(-1, 88);
    column.append(historyEmpty);
    // Choosing a card is typing its watch address into the search field.
    const auto openWatched = [this](const std::string& id) {
      if (const auto url = Library::watchURL(id)) context.model.submit(*url);
    };
    historyGrid = &makeVideoGrid(
        context, historyItems, [openWatched](const CardItem& item) { openWatched(item.id); }, {},
        [openWatched](const CardItem& item) {
          const std::string id = item.id;
          // The two trailing empty slots leave out the removal action that the downloads menu
          // fills, and the author is blank as on the card.
          return VideoMenuTarget{id, item.title, "", [openWatched, id] { openWatched(id); }, {}, {}};
        });
    historyGrid->set_valign(Gtk::Align::START);
    historyGrid->set_margin_bottom(60);
    reveal.watch(*historyGrid);
    column.append(*historyGrid);
  }

  // The services, the history and the offline cache redraw what they touch.
  void follow() {
    // Connected after the sections are built, as the handlers use the channels section and the
    // grids without checking them. The channels follow the service state too, being available only
    // while it is ready.
    connections.push_back(context.services.stateChanged.connect([this](const LocalServiceManager::State&) {
      refreshService();
      refreshChannels();
    }));
    connections.push_back(context.history.entriesChanged.connect([this] { refreshHistory(); }));
    connections.push_back(context.videoCache.changed.connect([this] { refreshDownloads(); }));
    // A tick callback keeps the frame clock running: only a traced run asks where the first
    // downloaded card stands.
    if (context.traces)
      column.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        traceFirstDownload();
        // Keeps the callback on for every frame, as the card can move without any store changing.
        return true;
      });
  }
};

// The order of the build calls is the order of the sections on the page. Texts and cards come
// last: refreshTexts() fills every section and so needs all of them in place.
HomePage::HomePage(WindowContext& context) : content_(std::make_unique<Content>(context, *this)) {
  Content& c = *content_;
  add_css_class("lumet-canvas");
  // No sideways scrolling: the content has to fit the page's width, and only its height may exceed
  // the view.
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  c.column.set_margin_start(32);
  c.column.set_margin_end(32);
  c.column.set_margin_top(40);
  c.buildHeader();
  c.buildFailureRow();
  c.channels = std::make_unique<SubscribedChannelsSection>(
      context.subscriptions, [&c](const std::string& url) { c.context.model.open(Window::AppDestination::page(url)); },
      context.images);
  c.channels->set_margin_bottom(28);
  c.column.append(*c.channels);
  c.buildDownloads();
  c.buildHistory();
  set_child(c.column);
  c.follow();
  refreshTexts();
}

// Lays the page out first, so that the column's new width can be read below. Nothing is rebuilt
// here; the two idle turns do that. A pending downloads refresh is not queued twice: several
// allocations during a resize share one.
void HomePage::size_allocate_vfunc(int width, int height, int baseline) {
  Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
  Content& c = *content_;
  // Both follow the page's width on an idle turn of a higher priority than redrawing: at the
  // default one, a spinner elsewhere in the window (the services starting) holds them back until
  // it stops, and the page jumps then.
  // The collapsed count of downloaded videos follows the page's width.
  if (c.downloads.get_visible() && c.column.get_width() != c.downloadsWidth && !c.downloadsResize.connected())
    c.downloadsResize = Glib::signal_idle().connect(
        [&c] {
          // Compared again, since another refresh may have caught up with the width in the
          // meantime. If the count was worked out at 900 and the column is now 1100, it is worked
          // out anew.
          if (c.column.get_width() != c.downloadsWidth) c.refreshDownloads();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  if (width == c.channelsWidth) return;
  c.channelsWidth = width;
  // Not while the page is being laid out: the section rebuilds its rows.
  Glib::signal_idle().connect_once([&c, width] { c.channels->setAvailableWidth(width); }, Glib::PRIORITY_HIGH_IDLE);
}

// Pending reports and refreshes are cancelled first, then the lists are emptied while Content is
// still whole, so that the grids drop their cards before the members those cards' callbacks reach
// are destroyed.
HomePage::~HomePage() {
  content_->cardsReport.disconnect();
  content_->downloadsResize.disconnect();
  content_->historyItems->remove_all();
  content_->downloadItems->remove_all();
}

// Sets every text in the current language, and also serves as the first fill of the page. The
// service and channel states are applied here as well, because their signals tell only of later
// changes.
void HomePage::refreshTexts() {
  Content& c = *content_;
  c.retry.set_label(L10n::t("重试"));
  c.logs.set_label(L10n::t("日志"));
  c.historyTitle.set_text(L10n::t("最近观看"));
  c.downloadsTitle.set_text(L10n::t("已下载视频"));
  c.historyEmptyText.set_text(L10n::t("播放过的视频会出现在这里"));
  c.refreshService();
  c.channels->refreshTexts();
  c.refreshChannels();
  // The cards are bound anew: an unchanged card would keep its date line in the old language.
  c.historyItems->remove_all();
  // Emptied before refreshDownloads(), which would otherwise find the same videos in the list and
  // keep their cards.
  c.downloadItems->remove_all();
  c.refreshHistory();
  c.refreshDownloads();
}

}  // namespace Nimbrel::Views
