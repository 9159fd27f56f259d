/*
 * Lays out the video page as one scrolled list with the player floating over it. A model change
 * runs refresh, which updates the blocks, brings the list's row keys in line with the model and
 * queues a new layout if the geometry differs. The layout is computed in an idle callback from the
 * scroller's size, the theater mode and the aspect ratio. On a wide page the recommendations float
 * beside the list and an empty last row makes room for them; on a narrow one they are that last
 * row. The list's slots only borrow the page's blocks, which must be released before the page
 * goes.
 */
#include "app/views/video_detail_view.hpp"

#include "app/library/favorites_store.hpp"
#include "app/library/iso_date.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/player/player_clock.hpp"
#include "app/player/video_cache_status.hpp"
#include "app/player/video_detail_layout.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/player/video_timestamp_text.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/comment_row.hpp"
#include "app/views/detail_list_slot.hpp"
#include "app/views/detail_scrolling.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/picture_in_picture_window.hpp"
#include "app/views/player_status_panel.hpp"
#include "app/views/recommendation_row.hpp"
#include "app/views/sized_scroller.hpp"
#include "app/views/up_next_column.hpp"
#include "app/views/video_comments_section.hpp"
#include "app/views/video_context_menu.hpp"
#include "app/views/video_detail_sections_view.hpp"
#include "app/views/video_information_section.hpp"

#include <glibmm/main.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include <cmath>
#include <functional>
#include <set>

namespace Nimbrel::Views {

namespace {

std::string tr(std::string_view text) { return L10n::t(text); }
}  // namespace

// Holds the page's widgets and state. The order of the members matters: several initializers read
// members declared above them, and destruction runs from the last to the first.
struct VideoDetailView::Parts {
  VideoDetailView& self;
  VideoDetailModel& model;
  Library::FavoritesStore& favorites;
  DetailVideoCache& videoCache;
  VideoCacheStatus& cacheStatus;
  sigc::signal<void(const std::string&)> navigate;
  VideoDetailModel::FetchMetadata fetchMetadata;
  Pages::ImageCacheStore& images;
  Platform::Url serverBase;

  // The page's blocks, lent to the list's slots while they are bound; declared before the list
  // so that they outlive it.
  VideoCommentsSection comments{model, [this](const std::string& uri) { return self.openLink(uri); }};
  Gtk::Box top{Gtk::Orientation::VERTICAL, 22};
  Gtk::Box reserve;
  Gtk::Box sections{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box& commentsHeader = comments.header();
  Gtk::Box& foot = comments.foot();
  // menuServices() copies from favorites, videoCache, cacheStatus and fetchMetadata, so those four
  // have to be declared before this member.
  UpNextColumn recommendations{model, images, menuServices()};
  Gtk::Box pad;

  Gtk::Overlay overlay;
  SizedScroller scroller;
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  // Mirrors the strings in `items`, so that syncItems can compare without asking the list. Both
  // must be changed together.
  std::vector<std::string> keys;
  // The slots the list has created and not yet destroyed. Declared before the list, because a slot
  // destroyed along with the list still erases itself from this set.
  std::set<Slot*> slots;
  Gtk::ListView list;
  Gtk::Overlay playerHost;
  PlayerStatusPanel status;
  // Borrowed from the model; null when the page was given no player widget.
  Gtk::Widget* player = nullptr;

  // The information section, while the page shows one.
  VideoInformationSection* info = nullptr;
  // The record and the kind of body the sections were last built for. refreshSections compares
  // them with the model to decide whether to rebuild.
  std::optional<VideoMetadata> shownMetadata;
  std::optional<DetailSections::DetailBody> shownBody;

  bool descriptionExpanded = false;
  bool copied = false;
  sigc::connection copyReset;
  bool alertShown = false;
  std::size_t builtRows = 0;

  DetailSize size;
  VideoDetailLayout layout;
  bool layoutQueued = false;
  // The theater mode and aspect ratio the layout was made for.
  bool layoutTheater = false;
  double layoutAspectRatio = 0;
  // The measured height of the side column; a negative value means it has to be measured again.
  int sideHeight = -1;
  sigc::connection layoutIdle, padIdle;
  sigc::signal<void()> laidOut;
  ScrollToTop scrollingToTop{scroller};

  std::unique_ptr<PictureInPicture> pip;
  std::vector<sigc::connection> connections;

  Parts(VideoDetailView& view, Inputs& in)
      : self(view),
        model(in.model),
        favorites(in.favorites),
        videoCache(in.videoCache),
        cacheStatus(in.cacheStatus),
        fetchMetadata(std::move(in.fetchMetadata)),
        images(in.images),
        serverBase(in.serverBase.value_or(*Platform::Url::parse(LocalServiceManager::pavonaURL()))),
        status([this] { retryPlayer(); }) {
    recommendations.signal_navigate().connect(navigate.make_slot());
    auto makeWindow = in.makePictureInPicture
                          ? std::move(in.makePictureInPicture)
                          : std::function<std::unique_ptr<PictureInPicturePlayer>()>(makePictureInPictureWindow);
    // Built in the constructor's body, after fetchMetadata has been moved into its member, because
    // the service takes a copy of that member.
    pip = std::make_unique<PictureInPicture>(
        model, PictureInPicture::Services{[this](const std::string& id) { return cacheStatus.videoFile(id); },
                                          serverBase, std::move(makeWindow), PlayerClock::system(), fetchMetadata});
    if (in.player) player = Glib::wrap(in.player);
  }

  ~Parts() {
    copyReset.disconnect();
    layoutIdle.disconnect();
    padIdle.disconnect();
    // The model and the stores can outlive the page, so their signals must not reach it any more.
    for (auto& c : connections) c.disconnect();
    // These blocks are members, not managed widgets, so each one sitting in a slot is taken out
    // before the list and the blocks are destroyed. A block without a parent gives a null cast and
    // is skipped.
    for (Gtk::Widget* block : std::initializer_list<Gtk::Widget*>{&top, &foot, &recommendations, &pad})
      if (auto* slot = dynamic_cast<Slot*>(block->get_parent())) slot->release();
    if (recommendations.get_parent() == &overlay) overlay.remove_overlay(recommendations);
    // The player web view belongs to the model: it leaves the page, it is not destroyed.
    if (player && player->get_parent() == &playerHost) playerHost.unset_child();
  }

  VideoMenuServices menuServices() { return {favorites, videoCache, cacheStatus, fetchMetadata}; }
  Glib::RefPtr<Gtk::Adjustment> vadjustment() { return list.get_vadjustment(); }
  Gtk::Window* window() { return dynamic_cast<Gtk::Window*>(self.get_root()); }
  // The route's id is there from the start, before a record has arrived.
  const std::string& videoID() const { return model.route().id; }

  // buildPlayer connects to the list's scroll adjustment and so comes after buildList has put the
  // list in the scroller. refresh is last because it fills the blocks the other steps have
  // assembled.
  void build() {
    buildFrame();
    buildList();
    buildTop();
    buildPlayer();
    observeModels();
    refresh();
  }

  // The page's canvas: the overlay over the scrolled list, which scrolls only vertically.
  void buildFrame() {
    installDetailStyle();
    self.add_css_class("lumet-canvas");
    self.add_css_class("detail-page");
    self.set_hexpand(true);
    self.set_vexpand(true);
    self.append(overlay);
    overlay.set_hexpand(true);
    overlay.set_vexpand(true);
    overlay.set_child(scroller);
    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  }

  // The list: the top block (reserved player area, details, comments header), one row per
  // comment, the foot, and the recommendations (narrow) or the room they need (wide).
  void buildList() {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect(sigc::mem_fun(*this, &Parts::setUpSlot));
    factory->signal_bind().connect(sigc::mem_fun(*this, &Parts::bindSlot));
    // The list recycles its slots, so a slot gives its block back here; otherwise the block would
    // still have a parent when another slot wants to hold it.
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      if (auto* slot = dynamic_cast<Slot*>(item->get_child())) slot->release();
    });
    list.set_factory(factory);
    list.set_model(Gtk::NoSelection::create(items));
    list.add_css_class("detail-list");
    list.add_css_class("lumet-canvas");
    scroller.set_child(list);
  }

  void setUpSlot(const Glib::RefPtr<Gtk::ListItem>& item) {
    // Counts every slot set up, those for the top, the foot and the last row included. It never
    // goes down.
    ++builtRows;
    item->set_activatable(false);
    item->set_selectable(false);
    auto* slot = Gtk::make_managed<Slot>();
    slots.insert(slot);
    slot->signal_destroy().connect([this, slot] { slots.erase(slot); });
    item->set_child(*slot);
  }

  // A slot shows the block its key names: "top", "foot", "recs", "pad", or "c<index>" for a
  // comment.
  void bindSlot(const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* slot = dynamic_cast<Slot*>(item->get_child());
    auto key = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    // Reached with a list item that carries no slot or no string; there is nothing to show then.
    if (!slot || !key) return;
    const std::string k = key->get_string();
    slot->key = k;
    // The widths are set before the block goes in, so its first measurement already uses the
    // current layout.
    fill(*slot);
    if (k == "top") {
      slot->hold(top);
    } else if (k == "foot") {
      slot->hold(foot);
    } else if (k == "recs") {
      slot->hold(recommendations);
    } else if (k == "pad") {
      slot->hold(pad);
    } else {
      // The digits after the letter are the comment's index: "c12" gives 12. A key can briefly
      // name a comment the model no longer has, and then the slot stays empty.
      const std::size_t index = std::stoul(k.substr(1));
      if (index >= model.comments().size()) return;
      slot->hold(comments.row(index, static_cast<int>(layout.mainColumnWidth)));
    }
  }

  void buildTop() {
    top.set_halign(Gtk::Align::START);
    top.append(reserve);
    top.append(sections);
    sections.set_halign(Gtk::Align::START);
    top.append(commentsHeader);
  }

  // The player over the page, placed by the overlay from the layout and the scroll offset.
  void buildPlayer() {
    playerHost.add_css_class("detail-player");
    playerHost.set_overflow(Gtk::Overflow::HIDDEN);
    if (player) playerHost.set_child(*player);
    playerHost.add_overlay(status);
    overlay.add_overlay(playerHost);
    // Connected ahead of GTK's default handler, so that position decides first. For a child where
    // it returns false, the default placement by alignment applies.
    overlay.signal_get_child_position().connect(sigc::mem_fun(*this, &Parts::position), false);
    scroller.signal_allocated().connect(sigc::mem_fun(*this, &Parts::noteSize));
    // Wheel events over the player or the side column scroll the page.
    scrollPageWithWheel(
        playerHost, [this] { return vadjustment(); }, [] { return true; });
    // The wheel is passed on only while the column floats over the page. As a row of the list it
    // already scrolls with it.
    scrollPageWithWheel(
        recommendations, [this] { return vadjustment(); }, [this] { return recommendations.get_parent() == &overlay; });
    if (auto adj = vadjustment()) {
      // Scrolling moves the floating children by allocating the overlay again, which calls
      // position with the new offset.
      adj->signal_value_changed().connect([this] { overlay.queue_allocate(); });
    }
  }

  void observeModels() {
    connections.push_back(model.changed.connect([this] { refresh(); }));
    connections.push_back(favorites.changed.connect([this] { refreshInformationState(); }));
    connections.push_back(cacheStatus.changed.connect([this] {
      refreshInformationState();
      refreshAlert();
    }));
  }

  // A cached copy that failed to start is not tried again: the retry plays from the network.
  void retryPlayer() {
    model.reloadPlayer(model.isPlayingFromCache());
    // One press also fetches the details again if they never arrived.
    if (!model.metadata()) model.reload();
  }

  // Geometry -------------------------------------------------------------------------------

  bool position(Gtk::Widget* child, Gdk::Rectangle& at) {
    const double offset = vadjustment() ? vadjustment()->get_value() : 0;
    if (child == &playerHost) {
      at = Gdk::Rectangle(static_cast<int>(std::lround(layout.playerOrigin.x)),
                          static_cast<int>(std::lround(layout.playerOrigin.y - offset)),
                          std::max(1, static_cast<int>(std::lround(layout.playerSize.width))),
                          std::max(1, static_cast<int>(std::lround(layout.playerSize.height))));
      return true;
    }
    if (child == &recommendations) {
      at = Gdk::Rectangle(static_cast<int>(std::lround(sideColumnX())),
                          static_cast<int>(std::lround(sideColumnY() - offset)),
                          static_cast<int>(layout.sideColumnWidth), sideColumnHeight());
      return true;
    }
    return false;
  }

  // The side column's height, measured again only when its rows or width changed.
  int sideColumnHeight() {
    // applyLayout, refreshRecommendations and refreshTexts set the height back to -1. In between,
    // position can run at every scroll step without measuring the rows.
    if (sideHeight < 0) {
      int minimum = 0, natural = 0, b1 = 0, b2 = 0;
      recommendations.measure(Gtk::Orientation::VERTICAL, static_cast<int>(layout.sideColumnWidth), minimum, natural,
                              b1, b2);
      sideHeight = natural;
    }
    return sideHeight;
  }

  double sideColumnX() const {
    return layout.contentOrigin(size.width) + layout.mainColumnWidth + VideoDetailLayout::kColumnSpacing;
  }
  double sideColumnY() const {
    // In theater mode the player runs across the top, and the column starts 22 pixels below it.
    // That is the spacing of the `top` box, so the column begins level with the information
    // section.
    return model.playerTheaterMode() ? layout.playerSize.height + 22 : VideoDetailLayout::kTopInset;
  }

  void fill(Slot& slot) {
    // The slot with the recommendations is the one that takes the side column's width; the others,
    // including those not bound yet, take the main column's.
    const int column = static_cast<int>(slot.key == "recs" ? layout.sideColumnWidth : layout.mainColumnWidth);
    slot.setWidths(column, static_cast<int>(layout.contentWidth));
  }

  void noteSize(int width, int height) {
    const DetailSize now{static_cast<double>(width), static_cast<double>(height)};
    // An allocation with an unchanged size must not queue a layout: applyLayout itself asks for a
    // new allocation, and the two would keep calling each other.
    if (now == size) return;
    size = now;
    queueLayout();
  }

  // Ahead of the frame clock's drawing: a page that keeps drawing (the status panel's ring) on
  // a busy machine would otherwise never get to its new layout.
  void queueLayout() {
    // Several requests before the idle callback runs end in a single layout.
    if (layoutQueued) return;
    layoutQueued = true;
    layoutIdle = Glib::signal_idle().connect(
        [this] {
          // Cleared before the layout runs, so that a change made during it can queue another one.
          layoutQueued = false;
          applyLayout();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  }

  // Installs a new layout in a fixed order: first the stored values, which the later steps read,
  // then the widths of the blocks, the place of the recommendations and the list's rows. The side
  // column is measured afresh because its width may have changed.
  void applyLayout() {
    const VideoDetailLayout next(size, model.playerTheaterMode(), model.playerAspectRatio());
    const bool theater = model.playerTheaterMode();
    const bool wideChanged = next.usesSideColumn != layout.usesSideColumn;
    layout = next;
    layoutTheater = model.playerTheaterMode();
    layoutAspectRatio = model.playerAspectRatio();
    sideHeight = -1;
    const int origin = static_cast<int>(std::lround(layout.contentOrigin(size.width)));
    list.set_margin_start(origin);
    // The margins centre the content in the list: with a width of 1400, an origin of 50 and 1300
    // of content, the end margin is 1400 - 50 - 1300 = 50. Rounding or a very small window could
    // make it negative, hence the lower limit of 0.
    list.set_margin_end(std::max(0, static_cast<int>(size.width) - origin - static_cast<int>(layout.contentWidth)));
    const int main = static_cast<int>(layout.mainColumnWidth);
    top.set_margin_top(theater ? 0 : static_cast<int>(layout.topInset));
    // Only its height matters: the player is drawn over it.
    reserve.set_size_request(main, static_cast<int>(std::lround(layout.playerSize.height)));
    sections.set_size_request(main, -1);
    commentsHeader.set_size_request(main, -1);
    foot.set_size_request(main, -1);
    recommendations.set_size_request(static_cast<int>(layout.sideColumnWidth), -1);
    // As a row the recommendations bring their own space below; on a wide page queuePad adds the
    // same 32 pixels.
    recommendations.set_margin_bottom(layout.usesSideColumn ? 0 : 32);
    // Hidden only for a known size that leaves the player no room: a hidden host is never
    // allocated, and the page must not wait on it to learn its size.
    const bool sized = size.width > 0 && size.height > 0;
    playerHost.set_visible(!sized || (layout.playerSize.width > 0 && layout.playerSize.height > 0));
    if (theater) {
      playerHost.add_css_class("theater");
    } else {
      playerHost.remove_css_class("theater");
    }
    // Besides a switch between wide and narrow, this catches a column whose parent does not match
    // the layout, as on the first wide layout.
    if (wideChanged || (layout.usesSideColumn && recommendations.get_parent() != &overlay) ||
        (!layout.usesSideColumn && recommendations.get_parent() == &overlay))
      placeRecommendations();
    // Has to follow placeRecommendations: a widget has one parent, so the column must be out of
    // the overlay before the "recs" row is bound and holds it.
    syncItems();
    // Rows already built take the new widths; kept rows out of view take theirs when shown.
    for (Slot* slot : slots) fill(*slot);
    comments.setWidth(main);
    overlay.queue_allocate();
    queuePad();
    // Listeners are told only about a layout made for a real size, not about one made before the
    // first allocation.
    if (size.width > 0 && size.height > 0) laidOut.emit();
  }

  void placeRecommendations() {
    // Taken out of whichever parent has it before it gets a new one. On a narrow page it is left
    // without a parent here, and the "recs" row takes it in when it is bound.
    if (auto* slot = dynamic_cast<Slot*>(recommendations.get_parent())) slot->release();
    if (recommendations.get_parent() == &overlay) overlay.remove_overlay(recommendations);
    if (layout.usesSideColumn) {
      overlay.add_overlay(recommendations);
      // The player stays the topmost child.
      overlay.remove_overlay(playerHost);
      overlay.add_overlay(playerHost);
    }
  }

  // The list's rows for the page's state: only what changed is replaced.
  void syncItems() {
    // Compares keys, not contents, and keeps the common start. Going from 20 to 40 comments on a
    // wide page, "top" and c0 to c19 match, so same is 21: the splice removes the old "foot" and
    // "pad" and adds 22 rows. The rows in view keep their widgets and the scroll position holds.
    // Without a record the list has just two rows.
    std::vector<std::string> next{"top"};
    if (model.metadata()) {
      for (std::size_t i = 0; i < model.comments().size(); ++i) next.push_back("c" + std::to_string(i));
      next.push_back("foot");
    }
    next.push_back(layout.usesSideColumn ? "pad" : "recs");
    std::size_t same = 0;
    while (same < next.size() && same < keys.size() && next[same] == keys[same]) ++same;
    if (same == next.size() && same == keys.size()) return;
    std::vector<Glib::ustring> added(next.begin() + static_cast<std::ptrdiff_t>(same), next.end());
    items->splice(static_cast<guint>(same), static_cast<guint>(keys.size() - same), added);
    keys = std::move(next);
    queuePad();
  }

  // On a wide page the side column floats beside the list: the room at the list's end keeps
  // the page long enough to scroll to its last row.
  void queuePad() {
    // One pending pass is enough. The callback returns false, which ends the connection and lets
    // the next call queue again.
    if (padIdle.connected()) return;
    padIdle = Glib::signal_idle().connect([this] {
      if (!layout.usesSideColumn) return false;
      auto adj = vadjustment();
      if (!adj) return false;
      // The end of the side column in page coordinates, with 32 pixels of space below it.
      const double needed = sideColumnY() + sideColumnHeight() + 32;
      int requestedWidth = 0, requestedHeight = 0;
      pad.get_size_request(requestedWidth, requestedHeight);
      const int current = std::max(requestedHeight, 0);
      // The present pad is taken out of the page's height first, or it would count as content.
      // With a height of 1500, a pad of 200 and 1900 needed, the rest is 1300 and the new pad 600.
      const double without = adj->get_upper() - current;
      const int want = std::max(0, static_cast<int>(std::ceil(needed - without)));
      // A difference of one pixel is ignored, so that rounding does not set off one resize after
      // another.
      if (std::abs(want - current) > 1) pad.set_size_request(-1, want);
      return false;
    });
  }

  void scrollToTop() { scrollingToTop.start(vadjustment()); }

  // State ----------------------------------------------------------------------------------

  void refresh() {
    // The player's status.
    const auto shown = DetailSections::playerStatus(model.playerLoading(), model.playerError().has_value());
    status.set_visible(shown != DetailSections::PlayerStatus::hidden);
    if (shown != DetailSections::PlayerStatus::hidden)
      status.show(model.playerLoading(), model.playerLoadingMessage().value_or(tr("正在准备播放…")),
                  model.playerError(), tr("重试播放"));
    // refresh runs at every model change, and most of them leave the geometry alone. A layout is
    // queued only if the mode, the ratio or the computed result differs from the one in use.
    if (model.playerTheaterMode() != layoutTheater || model.playerAspectRatio() != layoutAspectRatio ||
        VideoDetailLayout(size, model.playerTheaterMode(), model.playerAspectRatio()) != layout)
      queueLayout();

    refreshSections();
    refreshComments();
    refreshRecommendations();
    recommendations.syncAutoplay();
    // Comes after refreshComments, which may have cut the list down to its top row; this call
    // fills it again.
    syncItems();
    refreshAlert();
  }

  // Rebuilds the section when the kind of body or the shown record has changed. Otherwise it just
  // updates the state of the existing section, which spares a rebuild at each model signal.
  void refreshSections() {
    const auto body = DetailSections::detailBody(model.metadata().has_value(), model.error().has_value());
    if (body == shownBody && (body != DetailSections::DetailBody::information || model.metadata() == shownMetadata)) {
      refreshInformationState();
      return;
    }
    shownBody = body;
    shownMetadata = model.metadata();
    while (Gtk::Widget* child = sections.get_first_child()) sections.remove(*child);
    // The old section is a managed widget and went with its box's children, so the pointer must
    // not be used past this point.
    info = nullptr;
    // Without a record there are no comment rows either, so their header is hidden along with
    // them.
    commentsHeader.set_visible(body == DetailSections::DetailBody::information);
    if (body == DetailSections::DetailBody::placeholder) {
      sections.append(videoDetailsSkeleton());
    } else if (body == DetailSections::DetailBody::failure) {
      sections.append(videoDetailsFailure(tr(*model.error()), [this] { model.reload(); }));
    } else {
      info = Gtk::make_managed<VideoInformationSection>(
          *model.metadata(), VideoInformationSection::Inputs{
                                 model, favorites, cacheStatus, images,
                                 [this](const std::string& uri) { return self.openLink(uri); }, descriptionExpanded});
      info->signal_navigate().connect(navigate.make_slot());
      info->signal_copy_link().connect([this] { self.copyVideoLink(); });
      info->signal_save().connect([this] { self.showFavoritePicker(); });
      sections.append(*info);
      // The new section does not know yet whether the link was just copied; this hands it the
      // current state.
      refreshInformationState();
    }
  }

  void refreshCopy() {
    // The copy timer can fire while a placeholder or the failure message is showing, and then
    // there is no section to update.
    if (info) info->refreshCopy(copied);
  }

  void refreshInformationState() {
    if (info) info->refreshState(copied);
  }

  void refreshComments() {
    comments.refresh();
    // A refreshed page starts its comments again: rows already bound show the new list.
    if (keys.size() > 1 && keys[1][0] == 'c' && model.comments().size() + 2 < keys.size() - 1) {
      // Reached when the model holds fewer comments than the list has rows for. With 20 listed
      // there are 23 keys; if the model now has 5, 5 + 2 is below 22, and all rows after "top" go.
      // syncItems then adds them anew, which binds them to the new comments. If comments were
      // merely added, the test fails and the rows stay.
      keys.resize(1);
      items->splice(1, items->get_n_items() - 1, {});
    }
  }

  void refreshRecommendations() {
    // When the column reports no change, its measured height and the pad still hold.
    if (!recommendations.refresh()) return;
    sideHeight = -1;
    overlay.queue_allocate();
    queuePad();
  }

  void refreshAlert() {
    // One alert at a time: further changes of the stores while it is open do not stack up dialogs.
    if (alertShown) return;
    std::optional<std::string> message = model.cacheError();
    // The store is asked only if the model has no error of its own, so the model's message takes
    // precedence.
    if (!message) message = cacheStatus.error(videoID());
    if (!message) return;
    Gtk::Window* parent = window();
    // alertShown is still false here, so a page that is not in a window yet can show the error at
    // a later change.
    if (!parent) return;
    alertShown = true;
    presentCacheError(*parent, *message, [this] {
      alertShown = false;
      model.clearCacheError();
      cacheStatus.clearError(videoID());
    });
  }
};

VideoDetailView::VideoDetailView(Inputs inputs)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), parts_(std::make_unique<Parts>(*this, inputs)) {
  // Kept apart from the constructor of Parts because callbacks reach back through the view to
  // parts_, which is empty until that constructor has returned.
  parts_->build();
}

VideoDetailView::~VideoDetailView() = default;

void VideoDetailView::jumpToTimestamp(std::int64_t seconds) {
  parts_->model.seekPlayback(static_cast<double>(seconds), true);
  // The reader may be far down in the comments, where the player is out of view.
  parts_->scrollToTop();
}

// Returns true when the link was a time mark and has been followed; false tells the caller that it
// is some other link.
bool VideoDetailView::openLink(const std::string& uri) {
  const auto seconds = VideoTimestampText::seekSeconds(uri);
  if (!seconds) return false;
  jumpToTimestamp(*seconds);
  return true;
}

// Clearing shownBody makes the comparison in refreshSections fail even for an unchanged record, so
// the section is rebuilt with texts in the current language. Other texts can wrap differently,
// which is why the side column's height and the pad are worked out again.
void VideoDetailView::refreshTexts() {
  Parts& p = *parts_;
  // The information section is made afresh; its box keeps the place of the old one, so the
  // page stays where it was scrolled to.
  p.shownBody.reset();
  p.comments.refreshTexts();
  p.recommendations.refreshTexts();
  p.sideHeight = -1;
  p.refresh();
  p.overlay.queue_allocate();
  p.queuePad();
}

void VideoDetailView::copyVideoLink() {
  Parts& p = *parts_;
  // The id of the record is preferred; until it arrives, the route's id serves.
  const auto url = VideoRoute::youtubeURL(p.model.metadata() ? p.model.metadata()->videoId : p.videoID());
  if (!url) return;
  get_clipboard()->set_text(url->string());
  p.copied = true;
  // A second press restarts the 1500 milliseconds. Pressed at 0 and at 1000, the mark lasts until
  // 2500; the first timer, left running, would clear it at 1500.
  p.copyReset.disconnect();
  p.copyReset = Glib::signal_timeout().connect(
      [&p] {
        p.copied = false;
        p.refreshCopy();
        return false;
      },
      1500);
  p.refreshCopy();
}

bool VideoDetailView::canShowFavoritePicker() const { return parts_->model.metadata() && parts_->favorites.isLoaded(); }

void VideoDetailView::showFavoritePicker() {
  Parts& p = *parts_;
  const auto& m = p.model.metadata();
  Gtk::Window* parent = p.window();
  // This test comes before the record is read, since `m` may be empty while the details are
  // loading.
  if (!canShowFavoritePicker() || !parent) return;
  presentFavoritePicker(*parent, p.favorites, Library::FavoriteVideo{m->videoId, m->title, m->author, Library::now()});
}

void VideoDetailView::showCachePicker() {
  Parts& p = *parts_;
  const auto& m = p.model.metadata();
  Gtk::Window* parent = p.window();
  if (!parent) return;
  // A copy counts as stored if either the status store or the cache itself knows it.
  const bool stored = p.cacheStatus.stored(p.videoID()).has_value() || p.videoCache.entry(p.videoID()).has_value();
  if (!DetailSections::cachePickerOpens(m.has_value(), p.cacheStatus.isCaching(p.videoID()),
                                        m ? m->cacheOptions().size() : 0, stored))
    return;
  presentCachePicker(
      *parent, *m, [&p](const VideoCacheOption& option) { p.model.cache(option); },
      stored ? std::function<void()>([&p] { p.model.removeCache(); }) : std::function<void()>());
}

sigc::signal<void()>& VideoDetailView::signal_laid_out() { return parts_->laidOut; }
sigc::signal<void(const std::string&)>& VideoDetailView::signal_navigate() { return parts_->navigate; }

double VideoDetailView::scrollOffset() const { return parts_->vadjustment()->get_value(); }
void VideoDetailView::scrollTo(double offset) { parts_->vadjustment()->set_value(offset); }
std::size_t VideoDetailView::builtCommentRows() const { return parts_->builtRows; }
PictureInPicture& VideoDetailView::pictureInPicture() { return *parts_->pip; }
Gtk::Widget& VideoDetailView::playerArea() { return parts_->playerHost; }

Gtk::Widget* VideoDetailView::recommendationRow(std::size_t index) {
  const auto& rows = parts_->recommendations.rows();
  // An index past the last row gives null rather than an error.
  return index < rows.size() ? rows[index] : nullptr;
}

// Empty while the page shows the placeholder or the failure message.
std::string VideoDetailView::titleText() const { return parts_->info ? parts_->info->titleText() : ""; }
bool VideoDetailView::copiedVideoLink() const { return parts_->copied; }
bool VideoDetailView::showsDetailsPlaceholder() const {
  // An unset shownBody equals no kind of body, so this is false until the first refresh has built
  // one.
  return parts_->shownBody == DetailSections::DetailBody::placeholder;
}
bool VideoDetailView::showsRecommendationsPlaceholder() const { return parts_->recommendations.showsPlaceholder(); }
std::size_t VideoDetailView::recommendationCount() const { return parts_->recommendations.rows().size(); }
bool VideoDetailView::contextMenuOpen() const {
  for (auto* row : parts_->recommendations.rows())
    if (row->menu().isOpen()) return true;
  return false;
}

std::optional<std::string> VideoDetailView::firstDescriptionLink() const {
  const auto& m = parts_->model.metadata();
  if (!m || !m->description) return std::nullopt;
  // The video's length goes along with the text, so the search can take it into account. The first
  // mark found is turned into a seek link; a missing record or description, or a text without
  // marks, gives nothing.
  const auto found = VideoTimestampText::matches(*m->description, m->lengthSeconds);
  if (found.empty()) return std::nullopt;
  return VideoTimestampText::seekLink(found.front().seconds);
}

}  // namespace Nimbrel::Views
