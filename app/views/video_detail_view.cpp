#include "app/views/video_detail_view.hpp"

#include "app/library/favorites_store.hpp"
#include "app/library/iso_date.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/platform/notice_center.hpp"
#include "app/player/player_clock.hpp"
#include "app/player/video_cache_status.hpp"
#include "app/player/video_detail_layout.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/player/video_timestamp_text.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/popover_tie.hpp"
#include "app/views/remote_image.hpp"
#include "app/views/video_context_menu.hpp"
#include "app/views/video_detail_sections_view.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/layoutmanager.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>
#include <gtkmm/switch.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <set>
#include <unordered_map>

namespace Nimbrel::Views {

std::unique_ptr<PictureInPicturePlayer> makePictureInPictureWindow();

namespace {

using DetailSections::CacheControl;

std::string tr(std::string_view text) { return L10n::t(text); }

Gtk::Label& addLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  for (const char* c : classes) l->add_css_class(c);
  box.append(*l);
  return *l;
}

// Lays a box's children side by side at their natural widths, in as many lines as the width
// needs (each child on a line of its own at the least); lines start at the box's end when
// `alignEnd`.
class WrapLayout : public Gtk::LayoutManager {
 public:
  static Glib::RefPtr<WrapLayout> create(int spacing, bool alignEnd) {
    return Glib::make_refptr_for_instance(new WrapLayout(spacing, alignEnd));
  }

 protected:
  WrapLayout(int spacing, bool alignEnd)
      : Glib::ObjectBase("NimbrelWrapLayout"), spacing_(spacing), alignEnd_(alignEnd) {}

  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
  }
  void measure_vfunc(const Gtk::Widget& box, Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      int count = 0;
      for (const Piece& piece : pieces(box)) {
        minimum = std::max(minimum, piece.minimum);
        natural += piece.natural + (count++ ? spacing_ : 0);
      }
      return;
    }
    for (const Line& line : lines(box, forSize < 0 ? std::numeric_limits<int>::max() : forSize))
      natural += line.height + (natural ? kLineSpacing : 0);
    minimum = natural;
  }
  void allocate_vfunc(const Gtk::Widget& box, int width, int, int) override {
    int y = 0;
    for (const Line& line : lines(box, width)) {
      int x = alignEnd_ ? std::max(0, width - line.width) : 0;
      for (const Piece& piece : line.pieces) {
        const int w = std::max(piece.minimum, std::min(piece.natural, width));
        piece.widget->size_allocate(Gtk::Allocation(x, y, w, line.height), -1);
        x += w + spacing_;
      }
      y += line.height + kLineSpacing;
    }
  }

 private:
  static constexpr int kLineSpacing = 8;
  struct Piece {
    Gtk::Widget* widget;
    int minimum, natural;
  };
  struct Line {
    std::vector<Piece> pieces;
    int width = 0, height = 0;
  };
  static std::vector<Piece> pieces(const Gtk::Widget& box) {
    std::vector<Piece> found;
    for (Gtk::Widget* child = const_cast<Gtk::Widget&>(box).get_first_child(); child;
         child = child->get_next_sibling()) {
      if (!child->get_visible()) continue;
      int minimum = 0, natural = 0, b1 = 0, b2 = 0;
      child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
      found.push_back({child, minimum, natural});
    }
    return found;
  }
  std::vector<Line> lines(const Gtk::Widget& box, int width) const {
    std::vector<Line> out;
    for (const Piece& piece : pieces(box)) {
      const int w = std::max(piece.minimum, std::min(piece.natural, width));
      if (out.empty() || out.back().width + spacing_ + w > width) out.emplace_back();
      Line& line = out.back();
      line.width += (line.pieces.empty() ? 0 : spacing_) + w;
      int minimum = 0, natural = 0, b1 = 0, b2 = 0;
      piece.widget->measure(Gtk::Orientation::VERTICAL, w, minimum, natural, b1, b2);
      line.height = std::max(line.height, natural);
      line.pieces.push_back(piece);
    }
    return out;
  }

  int spacing_;
  bool alignEnd_;
};

Gtk::Box& wrappingRow(int spacing, bool alignEnd) {
  auto* row = Gtk::make_managed<Gtk::Box>();
  row->set_layout_manager(WrapLayout::create(spacing, alignEnd));
  row->set_valign(Gtk::Align::CENTER);
  return *row;
}

Gtk::Label& captionLabel(const std::string& text) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->add_css_class("lumet-caption");
  return *l;
}

Gtk::Box& spacer(int minimum = 0) {
  auto* s = Gtk::make_managed<Gtk::Box>();
  s->set_hexpand(true);
  s->set_size_request(minimum, -1);
  return *s;
}

// Gives a slot's block the column's width (or the block's minimum, when that is wider),
// whatever its natural width, in a row as wide as the list's content.
class SlotLayout : public Gtk::LayoutManager {
 public:
  static Glib::RefPtr<SlotLayout> create() { return Glib::make_refptr_for_instance(new SlotLayout()); }
  void setWidths(int column, int row) {
    column = std::max(column, 0);
    row = std::max(row, column);
    if (column == column_ && row == row_) return;
    column_ = column;
    row_ = row;
    layout_changed();
  }

 protected:
  SlotLayout() : Glib::ObjectBase("NimbrelDetailSlotLayout") {}

  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
  }
  void measure_vfunc(const Gtk::Widget& slot, Gtk::Orientation orientation, int, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    Gtk::Widget* block = const_cast<Gtk::Widget&>(slot).get_first_child();
    if (!block || !block->get_visible()) return;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      // No minimum: the column follows the page's width, and a minimum made from the width
      // the page had would keep the page from ever getting narrower than that.
      natural = std::max(row_, blockWidth(*block));
      return;
    }
    int b1 = 0, b2 = 0;
    block->measure(Gtk::Orientation::VERTICAL, blockWidth(*block), minimum, natural, b1, b2);
  }
  void allocate_vfunc(const Gtk::Widget& slot, int, int height, int) override {
    Gtk::Widget* block = const_cast<Gtk::Widget&>(slot).get_first_child();
    if (block && block->get_visible()) block->size_allocate(Gtk::Allocation(0, 0, blockWidth(*block), height), -1);
  }

 private:
  int blockWidth(Gtk::Widget& block) const {
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    block.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    return std::max(column_, minimum);
  }

  int column_ = 0, row_ = 0;
};

// A slot of the list: one of the page's blocks or one of its comment rows, lent to it while
// bound, exactly as wide as its column.
class Slot : public Gtk::Box {
 public:
  Slot() : layout_(SlotLayout::create()) { set_layout_manager(layout_); }
  std::string key;
  void setWidths(int column, int row) { layout_->setWidths(column, row); }
  void hold(Gtk::Widget& block) {
    if (held_ == &block && block.get_parent() == this) return;
    release();
    if (auto* other = dynamic_cast<Slot*>(block.get_parent())) other->release();
    prepend(block);
    held_ = &block;
  }
  void release() {
    if (held_ && held_->get_parent() == this) remove(*held_);
    held_ = nullptr;
  }

 private:
  Glib::RefPtr<SlotLayout> layout_;
  Gtk::Widget* held_ = nullptr;
};

// A comment row made for one comment of the list, kept while the page lives (up to a bound):
// scrolled back into view, it is shown again without its text being parsed and laid out anew.
struct KeptCommentRow {
  std::unique_ptr<CommentRow> row;
  std::string commentId;
  std::optional<std::int64_t> lengthSeconds;
  int width = -1;
};

// The offline-copy button with its pull-down menu, which it parents for its life.
class CacheButton : public Gtk::Button {
 public:
  CacheButton() {
    menu.signal_closed().connect([this] { set_tooltip_text(help_); });
  }
  // The tooltip stays away while the menu is open: it would cover the menu's first option.
  void open() {
    set_has_tooltip(false);
    menu.popup();
  }
  void setHelp(const std::string& help) {
    help_ = help;
    if (!menu.get_visible()) set_tooltip_text(help_);
  }
  Gtk::PopoverMenu menu;

 private:
  std::string help_;
  PopoverTie tie_{*this, menu};
};

// The page's scrolled list, which the overlay allocates its own whole size, telling that size
// on every allocation: the overlay itself allocates through its layout manager, and a first
// layout at size 0 asks no child for its position, so neither can be where the size is learnt.
class SizedScroller : public Gtk::ScrolledWindow {
 public:
  std::function<void(int, int)> allocated;

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override {
    if (allocated) allocated(width, height);
    Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
  }
};

}  // namespace

struct VideoDetailView::Parts {
  VideoDetailView& self;
  VideoDetailModel& model;
  Library::FavoritesStore& favorites;
  DetailVideoCache& videoCache;
  VideoCacheStatus& cacheStatus;
  std::function<void(const std::string&)> navigate;
  VideoDetailModel::FetchMetadata fetchMetadata;
  Pages::ImageCacheStore& images;
  Platform::Url serverBase;

  // The page's blocks, lent to the list's slots while they are bound; declared before the list
  // so that they outlive it.
  // The comment rows by their place in the list; the oldest made go first beyond the bound.
  static constexpr std::size_t kKeptCommentRows = 1000;
  std::unordered_map<std::size_t, KeptCommentRow> commentRows;
  std::deque<std::size_t> commentRowsMade;
  Gtk::Box top{Gtk::Orientation::VERTICAL, 22};
  Gtk::Box reserve;
  Gtk::Box sections{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box commentsHeader{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Button loadComments;
  Gtk::Box foot{Gtk::Orientation::VERTICAL, 20};
  Gtk::Label noComments;
  Gtk::Spinner commentsSpinner;
  Gtk::Box retryRow{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label commentsError;
  Gtk::Button retryComments;
  Gtk::Button moreComments;
  Gtk::Box recommendations{Gtk::Orientation::VERTICAL, 18};
  Gtk::Box recommendationsBody{Gtk::Orientation::VERTICAL, 18};
  Gtk::Switch autoplay;
  Gtk::Box pad;

  Gtk::Overlay overlay;
  SizedScroller scroller;
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  std::vector<std::string> keys;
  std::set<Slot*> slots;
  Gtk::ListView list;
  Gtk::Overlay playerHost;
  PlayerStatusPanel status;
  Gtk::Widget* player = nullptr;

  // The information section's live parts.
  struct Info {
    Gtk::Box* box = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Button* copy = nullptr;
    LumetIcon* copyIcon = nullptr;
    Gtk::Button* save = nullptr;
    LumetIcon* saveIcon = nullptr;
    Gtk::Label* saveText = nullptr;
    CacheButton* cache = nullptr;
    Gtk::Box* cacheLabel = nullptr;
    Gtk::Label* description = nullptr;
    Gtk::Button* expand = nullptr;
  } info;
  std::optional<VideoMetadata> shownMetadata;
  std::optional<DetailSections::DetailBody> shownBody;
  std::optional<std::pair<DetailSections::RecommendationsBody, std::vector<RecommendedVideo>>> shownRecommendations;
  std::vector<RecommendationRow*> recommendationRows;
  std::optional<std::tuple<CacheControl, std::optional<std::int64_t>, std::optional<double>>> shownCache;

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
  int sideHeight = -1;
  sigc::connection layoutIdle, padIdle;
  guint scrollTick = 0;

  std::unique_ptr<PictureInPicture> pip;
  std::vector<sigc::connection> connections;

  Parts(VideoDetailView& view, Inputs& in)
      : self(view),
        model(in.model),
        favorites(in.favorites),
        videoCache(in.videoCache),
        cacheStatus(in.cacheStatus),
        navigate(std::move(in.navigate)),
        fetchMetadata(std::move(in.fetchMetadata)),
        images(in.images ? *in.images : Pages::ImageCacheStore::shared()),
        serverBase(in.serverBase.value_or(*Platform::Url::parse(LocalServiceManager::pavonaURL()))),
        status([this] { retryPlayer(); }) {
    auto makeWindow = in.makePictureInPicture
                          ? std::move(in.makePictureInPicture)
                          : std::function<std::unique_ptr<PictureInPicturePlayer>()>(makePictureInPictureWindow);
    pip = std::make_unique<PictureInPicture>(
        model, PictureInPicture::Services{[this](const std::string& id) { return cacheStatus.videoFile(id); },
                                          serverBase, std::move(makeWindow), PlayerClock::system(), fetchMetadata});
    if (in.player) player = Glib::wrap(in.player);
  }

  ~Parts() {
    copyReset.disconnect();
    layoutIdle.disconnect();
    padIdle.disconnect();
    for (auto& c : connections) c.disconnect();
    if (scrollTick) scroller.remove_tick_callback(scrollTick);
    for (Gtk::Widget* block : std::initializer_list<Gtk::Widget*>{&top, &foot, &recommendations, &pad})
      if (auto* slot = dynamic_cast<Slot*>(block->get_parent())) slot->release();
    if (recommendations.get_parent() == &overlay) overlay.remove_overlay(recommendations);
    // The player web view belongs to the model: it leaves the page, it is not destroyed.
    if (player && player->get_parent() == &playerHost) playerHost.unset_child();
  }

  VideoMenuServices menuServices() { return {favorites, videoCache, cacheStatus, fetchMetadata}; }
  Glib::RefPtr<Gtk::Adjustment> vadjustment() { return list.get_vadjustment(); }
  Gtk::Window* window() { return dynamic_cast<Gtk::Window*>(self.get_root()); }
  const std::string& videoID() const { return model.route().id; }

  void build() {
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

    // The list: the top block (reserved player area, details, comments header), one row per
    // comment, the foot, and the recommendations (narrow) or the room they need (wide).
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      ++builtRows;
      item->set_activatable(false);
      item->set_selectable(false);
      auto* slot = Gtk::make_managed<Slot>();
      slots.insert(slot);
      slot->signal_destroy().connect([this, slot] { slots.erase(slot); });
      item->set_child(*slot);
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      auto* slot = dynamic_cast<Slot*>(item->get_child());
      auto key = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
      if (!slot || !key) return;
      const std::string k = key->get_string();
      slot->key = k;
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
        const std::size_t index = std::stoul(k.substr(1));
        if (index >= model.comments().size()) return;
        slot->hold(commentRow(index));
      }
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      if (auto* slot = dynamic_cast<Slot*>(item->get_child())) slot->release();
    });
    list.set_factory(factory);
    list.set_model(Gtk::NoSelection::create(items));
    list.add_css_class("detail-list");
    list.add_css_class("lumet-canvas");
    scroller.set_child(list);

    top.set_halign(Gtk::Align::START);
    top.append(reserve);
    top.append(sections);
    sections.set_halign(Gtk::Align::START);
    commentsHeader.set_margin_top(6);
    addLabel(commentsHeader, tr("评论"), {"detail-heading"}).set_valign(Gtk::Align::CENTER);
    commentsHeader.append(spacer());
    loadComments.set_label(tr("加载评论"));
    styleLumetButton(loadComments, LumetButtonVariant::secondary, true);
    loadComments.signal_clicked().connect([this] { model.loadComments(); });
    commentsHeader.append(loadComments);
    top.append(commentsHeader);

    foot.set_halign(Gtk::Align::START);
    foot.set_margin_bottom(32);
    noComments.set_text(tr("暂无评论"));
    noComments.set_xalign(0);
    noComments.add_css_class("detail-callout");
    foot.append(noComments);
    commentsSpinner.set_halign(Gtk::Align::START);
    foot.append(commentsSpinner);
    commentsError.add_css_class("lumet-caption");
    commentsError.set_wrap(true);
    commentsError.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    commentsError.set_xalign(0);
    commentsError.set_hexpand(true);
    retryRow.append(commentsError);
    retryComments.set_label(tr("重试"));
    retryComments.add_css_class("flat");
    retryComments.signal_clicked().connect([this] { model.loadComments(); });
    retryRow.append(retryComments);
    foot.append(retryRow);
    moreComments.set_label(tr("加载更多评论"));
    moreComments.set_halign(Gtk::Align::START);
    styleLumetButton(moreComments, LumetButtonVariant::secondary, true);
    moreComments.signal_clicked().connect([this] { model.loadComments(); });
    foot.append(moreComments);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    addLabel(*header, tr("接着看"), {"detail-heading"}).set_valign(Gtk::Align::CENTER);
    header->append(spacer());
    auto& autoplayLabel = addLabel(*header, tr("自动播放"), {"lumet-caption"});
    autoplayLabel.set_valign(Gtk::Align::CENTER);
    autoplay.set_valign(Gtk::Align::CENTER);
    autoplay.set_active(model.autoplayEnabled());
    autoplay.property_active().signal_changed().connect([this] {
      if (autoplay.get_active() != model.autoplayEnabled()) model.setAutoplayEnabled(autoplay.get_active());
    });
    header->append(autoplay);
    recommendations.append(*header);
    recommendations.append(recommendationsBody);
    recommendations.set_valign(Gtk::Align::START);
    recommendations.set_halign(Gtk::Align::START);

    // The player over the page.
    playerHost.add_css_class("detail-player");
    playerHost.set_overflow(Gtk::Overflow::HIDDEN);
    if (player) playerHost.set_child(*player);
    playerHost.add_overlay(status);
    overlay.add_overlay(playerHost);
    overlay.signal_get_child_position().connect(sigc::mem_fun(*this, &Parts::position), false);
    scroller.allocated = [this](int width, int height) { noteSize(width, height); };
    // Wheel events over the player or the side column scroll the page.
    for (Gtk::Widget* floating : std::initializer_list<Gtk::Widget*>{&playerHost, &recommendations}) {
      auto wheel = Gtk::EventControllerScroll::create();
      wheel->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
      wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
      wheel->signal_scroll().connect(
          [this, floating](double, double dy) {
            if (floating == &recommendations && recommendations.get_parent() != &overlay) return false;
            auto adj = vadjustment();
            const double step = std::pow(adj->get_page_size(), 2.0 / 3.0);
            adj->set_value(
                std::clamp(adj->get_value() + dy * step, adj->get_lower(), adj->get_upper() - adj->get_page_size()));
            return true;
          },
          false);
      floating->add_controller(wheel);
    }
    if (auto adj = vadjustment()) {
      adj->signal_value_changed().connect([this] { overlay.queue_allocate(); });
    }

    connections.push_back(model.changed.connect([this] { refresh(); }));
    connections.push_back(favorites.changed.connect([this] { refreshInformationState(); }));
    connections.push_back(cacheStatus.changed.connect([this] {
      refreshInformationState();
      refreshAlert();
    }));
    auto& notices = NoticeCenter::defaultCenter();
    connections.push_back(notices.showVideoFavoritePicker.observe([this] { self.showFavoritePicker(); }));
    connections.push_back(notices.showVideoCachePicker.observe([this] { self.showCachePicker(); }));
    refresh();
  }

  std::optional<std::int64_t> lengthSeconds() const {
    return model.metadata() ? model.metadata()->lengthSeconds : std::nullopt;
  }

  // A cached copy that failed to start is not tried again: the retry plays from the network.
  void retryPlayer() {
    model.reloadPlayer(model.isPlayingFromCache());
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
    return model.playerTheaterMode() ? layout.playerSize.height + 22 : VideoDetailLayout::kTopInset;
  }

  // The row of the comment at `index`, made or refilled only when its comment or width changed.
  CommentRow& commentRow(std::size_t index) {
    const VideoComment& comment = model.comments()[index];
    KeptCommentRow& kept = commentRows[index];
    if (!kept.row) {
      kept.row = std::make_unique<CommentRow>([this](const std::string& uri) { return self.openLink(uri); });
      commentRowsMade.push_back(index);
      forgetOldCommentRows();
    }
    const int width = static_cast<int>(layout.mainColumnWidth);
    if (kept.commentId != comment.commentId || kept.lengthSeconds != lengthSeconds() || kept.width != width) {
      kept.row->fill(comment, lengthSeconds(), width);
      kept.commentId = comment.commentId;
      kept.lengthSeconds = lengthSeconds();
      kept.width = width;
    }
    return *kept.row;
  }

  // Beyond the bound, the rows made first and not in a slot now are let go.
  void forgetOldCommentRows() {
    for (std::size_t checked = commentRowsMade.size(); commentRows.size() > kKeptCommentRows && checked > 0;
         --checked) {
      const std::size_t oldest = commentRowsMade.front();
      commentRowsMade.pop_front();
      const auto found = commentRows.find(oldest);
      if (found == commentRows.end()) continue;
      if (found->second.row->get_parent()) {
        commentRowsMade.push_back(oldest);
        continue;
      }
      commentRows.erase(found);
    }
  }

  void fill(Slot& slot) {
    const int column = static_cast<int>(slot.key == "recs" ? layout.sideColumnWidth : layout.mainColumnWidth);
    slot.setWidths(column, static_cast<int>(layout.contentWidth));
  }

  void noteSize(int width, int height) {
    const DetailSize now{static_cast<double>(width), static_cast<double>(height)};
    if (now == size) return;
    size = now;
    queueLayout();
  }

  // Ahead of the frame clock's drawing: a page that keeps drawing (the status panel's ring) on
  // a busy machine would otherwise never get to its new layout.
  void queueLayout() {
    if (layoutQueued) return;
    layoutQueued = true;
    layoutIdle = Glib::signal_idle().connect(
        [this] {
          layoutQueued = false;
          applyLayout();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  }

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
    list.set_margin_end(std::max(0, static_cast<int>(size.width) - origin - static_cast<int>(layout.contentWidth)));
    const int main = static_cast<int>(layout.mainColumnWidth);
    top.set_margin_top(theater ? 0 : static_cast<int>(layout.topInset));
    // Only its height matters: the player is drawn over it.
    reserve.set_size_request(main, static_cast<int>(std::lround(layout.playerSize.height)));
    sections.set_size_request(main, -1);
    commentsHeader.set_size_request(main, -1);
    foot.set_size_request(main, -1);
    recommendations.set_size_request(static_cast<int>(layout.sideColumnWidth), -1);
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
    if (wideChanged || (layout.usesSideColumn && recommendations.get_parent() != &overlay) ||
        (!layout.usesSideColumn && recommendations.get_parent() == &overlay))
      placeRecommendations();
    syncItems();
    // Rows already built take the new widths; kept rows out of view take theirs when shown.
    for (Slot* slot : slots) fill(*slot);
    for (auto& [index, kept] : commentRows) {
      if (kept.width == main || !kept.row->get_parent()) continue;
      kept.row->set_size_request(main, -1);
      kept.width = main;
    }
    overlay.queue_allocate();
    queuePad();
  }

  void placeRecommendations() {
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
    if (padIdle.connected()) return;
    padIdle = Glib::signal_idle().connect([this] {
      if (!layout.usesSideColumn) return false;
      auto adj = vadjustment();
      if (!adj) return false;
      const double needed = sideColumnY() + sideColumnHeight() + 32;
      int requestedWidth = 0, requestedHeight = 0;
      pad.get_size_request(requestedWidth, requestedHeight);
      const int current = std::max(requestedHeight, 0);
      const double without = adj->get_upper() - current;
      const int want = std::max(0, static_cast<int>(std::ceil(needed - without)));
      if (std::abs(want - current) > 1) pad.set_size_request(-1, want);
      return false;
    });
  }

  void scrollToTop() {
    auto adj = vadjustment();
    if (!adj || adj->get_value() <= 0.5) return;
    if (scrollTick) scroller.remove_tick_callback(scrollTick);
    scrollTick = 0;
    if (!animationsEnabled()) {
      adj->set_value(0);
      return;
    }
    const double from = adj->get_value();
    const gint64 start = g_get_monotonic_time();
    scrollTick = scroller.add_tick_callback([this, adj, from, start](const Glib::RefPtr<Gdk::FrameClock>&) {
      const double t = std::min(1.0, static_cast<double>(g_get_monotonic_time() - start) / 280000.0);
      const double eased = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
      adj->set_value(from * (1 - eased));
      if (t < 1) return true;
      scrollTick = 0;
      return false;
    });
  }

  // State ----------------------------------------------------------------------------------

  void refresh() {
    // The player's status.
    const auto shown = DetailSections::playerStatus(model.playerLoading(), model.playerError().has_value());
    status.set_visible(shown != DetailSections::PlayerStatus::hidden);
    if (shown != DetailSections::PlayerStatus::hidden)
      status.show(model.playerLoading(), model.playerLoadingMessage().value_or(tr("正在准备播放…")),
                  model.playerError(), tr("重试播放"));
    if (model.playerTheaterMode() != layoutTheater || model.playerAspectRatio() != layoutAspectRatio ||
        VideoDetailLayout(size, model.playerTheaterMode(), model.playerAspectRatio()) != layout)
      queueLayout();

    refreshSections();
    refreshComments();
    refreshRecommendations();
    if (autoplay.get_active() != model.autoplayEnabled()) autoplay.set_active(model.autoplayEnabled());
    syncItems();
    refreshAlert();
  }

  void refreshSections() {
    const auto body = DetailSections::detailBody(model.metadata().has_value(), model.error().has_value());
    if (body == shownBody && (body != DetailSections::DetailBody::information || model.metadata() == shownMetadata)) {
      refreshInformationState();
      return;
    }
    shownBody = body;
    shownMetadata = model.metadata();
    shownCache.reset();
    while (Gtk::Widget* child = sections.get_first_child()) sections.remove(*child);
    info = {};
    commentsHeader.set_visible(body == DetailSections::DetailBody::information);
    if (body == DetailSections::DetailBody::placeholder) {
      sections.append(videoDetailsSkeleton());
    } else if (body == DetailSections::DetailBody::failure) {
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
      addLabel(*box, tr(*model.error()), {"lumet-subtle"}).set_wrap(true);
      auto* reload = Gtk::make_managed<Gtk::Button>(tr("重新加载详情"));
      styleLumetButton(*reload, LumetButtonVariant::secondary, true);
      reload->set_halign(Gtk::Align::START);
      reload->signal_clicked().connect([this] { model.reload(); });
      box->append(*reload);
      sections.append(*box);
    } else {
      sections.append(buildInformation(*model.metadata()));
      refreshInformationState();
    }
  }

  Gtk::Box& buildInformation(const VideoMetadata& m) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    info.box = box;

    auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    info.title = &addLabel(*titleRow, m.title, {"detail-title"});
    info.title->set_wrap(true);
    info.title->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    info.title->set_selectable(true);
    info.title->set_focusable(false);
    info.title->set_hexpand(true);
    info.copy = Gtk::make_managed<Gtk::Button>();
    info.copy->add_css_class("detail-plain");
    info.copy->add_css_class("detail-copy");
    info.copy->set_valign(Gtk::Align::CENTER);
    info.copyIcon = Gtk::make_managed<LumetIcon>("link-simple", 18);
    info.copy->set_child(*info.copyIcon);
    info.copy->signal_clicked().connect([this] { self.copyVideoLink(); });
    titleRow->append(*info.copy);
    box->append(*titleRow);

    // The channel on the left, the actions on the right; the actions wrap onto more lines
    // where the column is too narrow for them in one.
    auto* channel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto& actions = wrappingRow(8, true);
    actions.set_hexpand(true);
    const auto channelAddress = Pages::channelAddress(m.authorId);
    auto openChannel = [this, channelAddress] {
      if (channelAddress) navigate(*channelAddress);
    };
    const std::string openText = tr("打开 " + m.author + " 的频道");
    auto* avatarButton = Gtk::make_managed<Gtk::Button>();
    avatarButton->add_css_class("detail-plain");
    auto* avatar = Gtk::make_managed<RemoteImage>(images, "user", 16, "native-avatar");
    avatar->set_size_request(42, 42);
    std::optional<std::string> avatarURL;
    if (!m.authorThumbnails.empty())
      if (auto url = VideoAPI::imageURL(m.authorThumbnails.front().url)) avatarURL = url->string();
    avatar->load(avatarURL, true);
    avatarButton->set_child(*avatar);
    avatarButton->set_tooltip_text(openText);
    avatarButton->set_valign(Gtk::Align::CENTER);
    avatarButton->signal_clicked().connect(openChannel);
    channel->append(*avatarButton);
    auto* nameButton = Gtk::make_managed<Gtk::Button>();
    nameButton->add_css_class("detail-plain");
    auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    addLabel(*names, m.author, {"detail-author"}).set_ellipsize(Pango::EllipsizeMode::END);
    if (m.subCountText) {
      const std::string shown = Pages::compactShortText(*m.subCountText, currentAppLanguage());
      addLabel(*names, tr(shown + " 位订阅者"), {"lumet-caption"}).set_ellipsize(Pango::EllipsizeMode::END);
    }
    nameButton->set_child(*names);
    nameButton->set_tooltip_text(openText);
    nameButton->set_valign(Gtk::Align::CENTER);
    nameButton->signal_clicked().connect(openChannel);
    channel->append(*nameButton);
    channel->append(spacer(8));

    info.save = Gtk::make_managed<Gtk::Button>();
    styleLumetButton(*info.save, LumetButtonVariant::secondary, true);
    auto* saveRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    info.saveIcon = Gtk::make_managed<LumetIcon>("bookmark-simple", 16);
    info.saveText = Gtk::make_managed<Gtk::Label>();
    saveRow->append(*info.saveIcon);
    saveRow->append(*info.saveText);
    info.save->set_child(*saveRow);
    info.save->set_tooltip_text(tr("选择要保存到的收藏夹"));
    info.save->set_valign(Gtk::Align::CENTER);
    info.save->signal_clicked().connect([this] { self.showFavoritePicker(); });
    actions.append(*info.save);

    info.cache = Gtk::make_managed<CacheButton>();
    styleLumetButton(*info.cache, LumetButtonVariant::secondary, true);
    info.cacheLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    info.cache->set_child(*info.cacheLabel);
    info.cache->set_valign(Gtk::Align::CENTER);
    info.cache->signal_clicked().connect([this] { openCacheMenu(); });
    actions.append(*info.cache);

    auto* channelButton = Gtk::make_managed<Gtk::Button>(tr("频道与订阅"));
    styleLumetButton(*channelButton, LumetButtonVariant::secondary, true);
    channelButton->set_valign(Gtk::Align::CENTER);
    channelButton->signal_clicked().connect(openChannel);
    actions.append(*channelButton);
    channel->append(actions);
    box->append(*channel);

    auto* description = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
    description->add_css_class("detail-box");
    auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    const AppLanguage language = currentAppLanguage();
    auto& counts = wrappingRow(16, false);
    counts.set_hexpand(true);
    if (m.viewCount) counts.append(captionLabel(tr(Pages::groupedNumber(*m.viewCount, language) + " 次观看")));
    if (const auto published = Pages::shownPublished(m.publishedText, m.published, language))
      counts.append(captionLabel(*published));
    stats->append(counts);
    if (m.likeCount) {
      auto* likes = Gtk::make_managed<LumetLabel>(Pages::groupedNumber(*m.likeCount, language), "thumbs-up");
      likes->add_css_class("lumet-caption");
      likes->set_valign(Gtk::Align::START);
      stats->append(*likes);
    }
    description->append(*stats);
    if (m.description && !m.description->empty()) {
      info.description = &addLabel(*description, "", {"detail-description"});
      info.description->set_wrap(true);
      info.description->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
      info.description->set_selectable(true);
      info.description->set_focusable(false);
      info.description->signal_activate_link().connect([this](const Glib::ustring& uri) { return self.openLink(uri); },
                                                       false);
      info.expand = Gtk::make_managed<Gtk::Button>();
      info.expand->add_css_class("detail-plain");
      info.expand->add_css_class("detail-expand");
      info.expand->set_halign(Gtk::Align::START);
      info.expand->signal_clicked().connect([this] {
        descriptionExpanded = !descriptionExpanded;
        refreshDescription();
      });
      description->append(*info.expand);
      refreshDescription();
    }
    box->append(*description);
    return *box;
  }

  void refreshDescription() {
    if (!info.description || !model.metadata() || !model.metadata()->description) return;
    const auto& m = *model.metadata();
    const std::string text =
        descriptionExpanded ? *m.description : DetailSections::collapsedDescription(*m.description, 3);
    info.description->set_markup(VideoTimestampText::markup(text, m.lengthSeconds));
    info.description->set_lines(descriptionExpanded ? -1 : 3);
    info.description->set_ellipsize(descriptionExpanded ? Pango::EllipsizeMode::NONE : Pango::EllipsizeMode::END);
    info.expand->set_label(tr(descriptionExpanded ? "收起简介" : "展开简介"));
  }

  void refreshCopy() {
    if (!info.copy) return;
    info.copyIcon->setName(copied ? "check" : "link-simple");
    if (copied) {
      info.copy->add_css_class("copied");
    } else {
      info.copy->remove_css_class("copied");
    }
    info.copy->set_tooltip_text(tr(copied ? "已复制" : "复制 YouTube 链接"));
    setAccessibleLabel(*info.copy, tr(copied ? "已复制 YouTube 链接" : "复制 YouTube 链接"));
  }

  void refreshInformationState() {
    if (!info.box || !model.metadata()) return;
    refreshCopy();
    const VideoMetadata& m = *model.metadata();
    const bool saved = favorites.contains(m.videoId);
    info.saveIcon->setName(saved ? "bookmark-simple-fill" : "bookmark-simple");
    if (saved) {
      info.saveIcon->add_css_class("detail-saved");
    } else {
      info.saveIcon->remove_css_class("detail-saved");
    }
    info.saveText->set_text(tr(saved ? "已收藏" : "收藏"));
    info.save->set_sensitive(favorites.isLoaded());
    setAccessibleLabel(*info.save, tr(saved ? "编辑视频收藏" : "收藏视频"));

    const auto stored = cacheStatus.stored(m.videoId);
    const bool caching = cacheStatus.isCaching(m.videoId);
    const auto options = m.cacheOptions();
    const auto control = DetailSections::cacheControl(caching, stored.has_value(), options.size());
    const auto state = std::make_tuple(control, stored ? std::optional(stored->qualityHeight) : std::nullopt,
                                       caching ? cacheStatus.progress(m.videoId) : std::nullopt);
    info.cache->setHelp(
        tr(DetailSections::cacheHelp(options.size(), stored ? std::optional(stored->qualityHeight) : std::nullopt)));
    if (state == shownCache) return;
    const bool sameLabel =
        shownCache && std::get<0>(*shownCache).label == control.label && std::get<1>(*shownCache) == std::get<1>(state);
    shownCache = state;
    info.cache->set_sensitive(control.enabled);
    if (control.dimmedWhenDisabled) {
      info.cache->remove_css_class("undimmed");
    } else {
      info.cache->add_css_class("undimmed");
    }
    if (sameLabel && control.label == CacheControl::Label::caching) {
      if (auto* ring = dynamic_cast<CacheProgressRing*>(info.cacheLabel->get_first_child()))
        ring->setProgress(std::get<2>(state));
      return;
    }
    while (Gtk::Widget* child = info.cacheLabel->get_first_child()) info.cacheLabel->remove(*child);
    if (control.label == CacheControl::Label::caching) {
      auto* ring = Gtk::make_managed<CacheProgressRing>(16);
      ring->setProgress(std::get<2>(state));
      info.cacheLabel->append(*ring);
      info.cacheLabel->append(*Gtk::make_managed<Gtk::Label>(tr("缓存中…")));
    } else if (control.label == CacheControl::Label::cached) {
      info.cacheLabel->append(
          *Gtk::make_managed<LumetLabel>(tr("已缓存 " + std::to_string(stored->qualityHeight) + "p"), "check-circle"));
    } else {
      info.cacheLabel->append(*Gtk::make_managed<LumetLabel>(tr("缓存"), "download-simple"));
    }
  }

  void openCacheMenu() {
    if (!model.metadata()) return;
    const auto options = model.metadata()->cacheOptions();
    const auto stored = cacheStatus.stored(videoID());
    auto group = Gio::SimpleActionGroup::create();
    auto menu = Gio::Menu::create();
    if (!options.empty()) {
      auto qualities = Gio::Menu::create();
      for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string name = "quality-" + std::to_string(i);
        group->add_action(name, [this, option = options[i]] { model.cache(option); });
        qualities->append(tr(DetailSections::cacheLabel(options[i].height)), "detailcache." + name);
      }
      menu->append_section(tr("选择缓存清晰度"), qualities);
    }
    if (stored) {
      auto storage = Gio::Menu::create();
      group->add_action("remove", [this] { model.removeCache(); });
      storage->append(tr("删除本地缓存"), "detailcache.remove");
      gchar* size = g_format_size(static_cast<guint64>(std::max<std::int64_t>(stored->byteCount, 0)));
      menu->append_section(tr(std::string("本地占用 ") + size), storage);
      g_free(size);
    }
    info.cache->insert_action_group("detailcache", group);
    info.cache->menu.set_menu_model(menu);
    info.cache->open();
  }

  void refreshComments() {
    const bool hasMetadata = model.metadata().has_value();
    const auto c =
        DetailSections::commentsControls(model.commentsLoaded(), model.commentsLoading(), model.comments().empty(),
                                         model.commentsError().has_value(), model.continuation().has_value());
    loadComments.set_visible(c.headerButton);
    foot.set_visible(hasMetadata);
    noComments.set_visible(c.noneText);
    commentsSpinner.set_visible(c.progress);
    commentsSpinner.set_spinning(c.progress);
    retryRow.set_visible(c.retryRow);
    if (c.retryRow) commentsError.set_text(tr(*model.commentsError()));
    moreComments.set_visible(c.moreButton);
    // A refreshed page starts its comments again: rows already bound show the new list.
    if (keys.size() > 1 && keys[1][0] == 'c' && model.comments().size() + 2 < keys.size() - 1) {
      keys.resize(1);
      items->splice(1, items->get_n_items() - 1, {});
    }
  }

  void refreshRecommendations() {
    const auto& m = model.metadata();
    const auto* list = m && m->recommendedVideos ? &*m->recommendedVideos : nullptr;
    const auto listed = list ? std::optional<std::size_t>(list->size()) : std::nullopt;
    const auto body = DetailSections::recommendationsBody(m.has_value(), model.hasFullMetadata(), listed,
                                                          model.error().has_value() && !model.hasFullMetadata());
    auto shown = std::make_pair(body, body == DetailSections::RecommendationsBody::rows
                                          ? DetailSections::validRecommendations(*list)
                                          : std::vector<RecommendedVideo>{});
    if (shown == shownRecommendations) return;
    shownRecommendations = shown;
    recommendationRows.clear();
    while (Gtk::Widget* child = recommendationsBody.get_first_child()) recommendationsBody.remove(*child);
    switch (body) {
      case DetailSections::RecommendationsBody::placeholder:
        recommendationsBody.append(recommendationsSkeleton());
        break;
      case DetailSections::RecommendationsBody::noneText:
        addLabel(recommendationsBody, tr("暂无相关推荐"), {"detail-callout"});
        break;
      case DetailSections::RecommendationsBody::rows:
        for (const RecommendedVideo& video : shown.second) {
          auto* row = Gtk::make_managed<RecommendationRow>(images, menuServices(), video, navigate);
          recommendationRows.push_back(row);
          recommendationsBody.append(*row);
        }
        break;
    }
    sideHeight = -1;
    overlay.queue_allocate();
    queuePad();
  }

  void refreshAlert() {
    if (alertShown) return;
    std::optional<std::string> message = model.cacheError();
    if (!message) message = cacheStatus.error(videoID());
    if (!message) return;
    Gtk::Window* parent = window();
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
  parts_->build();
}

VideoDetailView::~VideoDetailView() = default;

void VideoDetailView::jumpToTimestamp(std::int64_t seconds) {
  parts_->model.seekPlayback(static_cast<double>(seconds), true);
  parts_->scrollToTop();
}

bool VideoDetailView::openLink(const std::string& uri) {
  const auto seconds = VideoTimestampText::seekSeconds(uri);
  if (!seconds) return false;
  jumpToTimestamp(*seconds);
  return true;
}

void VideoDetailView::copyVideoLink() {
  Parts& p = *parts_;
  const auto url = VideoRoute::youtubeURL(p.model.metadata() ? p.model.metadata()->videoId : p.videoID());
  if (!url) return;
  get_clipboard()->set_text(url->string());
  p.copied = true;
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
  if (!canShowFavoritePicker() || !parent) return;
  presentFavoritePicker(*parent, p.favorites, Library::FavoriteVideo{m->videoId, m->title, m->author, Library::now()});
}

void VideoDetailView::showCachePicker() {
  Parts& p = *parts_;
  const auto& m = p.model.metadata();
  Gtk::Window* parent = p.window();
  if (!parent) return;
  const bool stored = p.cacheStatus.stored(p.videoID()).has_value() || p.videoCache.entry(p.videoID()).has_value();
  if (!DetailSections::cachePickerOpens(m.has_value(), p.cacheStatus.isCaching(p.videoID()),
                                        m ? m->cacheOptions().size() : 0, stored))
    return;
  presentCachePicker(
      *parent, *m, [&p](const VideoCacheOption& option) { p.model.cache(option); },
      stored ? std::function<void()>([&p] { p.model.removeCache(); }) : std::function<void()>());
}

double VideoDetailView::scrollOffset() const { return parts_->vadjustment()->get_value(); }
void VideoDetailView::scrollTo(double offset) { parts_->vadjustment()->set_value(offset); }
std::size_t VideoDetailView::builtCommentRows() const { return parts_->builtRows; }
PictureInPicture& VideoDetailView::pictureInPicture() { return *parts_->pip; }
Gtk::Widget& VideoDetailView::playerArea() { return parts_->playerHost; }

Gtk::Widget* VideoDetailView::recommendationRow(std::size_t index) {
  return index < parts_->recommendationRows.size() ? parts_->recommendationRows[index] : nullptr;
}

std::string VideoDetailView::titleText() const { return parts_->info.title ? parts_->info.title->get_text() : ""; }
bool VideoDetailView::copiedVideoLink() const { return parts_->copied; }
bool VideoDetailView::showsDetailsPlaceholder() const {
  return parts_->shownBody == DetailSections::DetailBody::placeholder;
}
bool VideoDetailView::showsRecommendationsPlaceholder() const {
  return parts_->shownRecommendations &&
         parts_->shownRecommendations->first == DetailSections::RecommendationsBody::placeholder;
}
std::size_t VideoDetailView::recommendationCount() const { return parts_->recommendationRows.size(); }
bool VideoDetailView::contextMenuOpen() const {
  for (auto* row : parts_->recommendationRows)
    if (row->menu().isOpen()) return true;
  return false;
}

std::optional<std::string> VideoDetailView::firstDescriptionLink() const {
  const auto& m = parts_->model.metadata();
  if (!m || !m->description) return std::nullopt;
  const auto found = VideoTimestampText::matches(*m->description, m->lengthSeconds);
  if (found.empty()) return std::nullopt;
  return VideoTimestampText::seekLink(found.front().seconds);
}

}  // namespace Nimbrel::Views
