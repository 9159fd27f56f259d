#include "app/views/main_window_parts.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/native_page_view.hpp"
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

std::string relativeText(double libraryDate) {
  return WatchEntry::relativeTimeText(dateSinceReferenceDate(libraryDate), currentDate(),
                                      [](std::string_view text) { return L10n::t(text); });
}

std::string videoCountText(std::size_t count) { return L10n::t(std::to_string(count) + " 个视频"); }

// Tooltip ---------------------------------------------------------------------------------

ToolbarTooltipController::ToolbarTooltipController(Gtk::Widget& host, std::function<void(const std::string&)> trace)
    : host_(host), trace_(std::move(trace)) {
  popover_.add_css_class("toolbar-tooltip");
  popover_.set_has_arrow(false);
  popover_.set_autohide(false);
  popover_.set_can_focus(false);
  popover_.set_can_target(false);
  popover_.set_position(Gtk::PositionType::BOTTOM);
  label_.add_css_class("toolbar-tooltip-label");
  key_.add_css_class("toolbar-tooltip-key");
  row_.append(label_);
  row_.append(key_);
  row_.set_can_target(false);
  popover_.set_child(row_);
  popover_.set_parent(host_);
}

ToolbarTooltipController::~ToolbarTooltipController() { popover_.unparent(); }

void ToolbarTooltipController::show(const std::string& label, const std::string& shortcut, Gtk::Widget& source) {
  if (!source.get_root()) return;
  source_ = &source;
  label_.set_text(label);
  key_.set_text(shortcut);
  key_.set_visible(!shortcut.empty());
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(source.gobj(), host_.gobj(), &bounds)) return;
  int width = 0, height = 0, ignored = 0;
  popover_.measure(Gtk::Orientation::HORIZONTAL, -1, ignored, width, ignored, ignored);
  popover_.measure(Gtk::Orientation::VERTICAL, width, ignored, height, ignored, ignored);
  Gtk::Widget* root = dynamic_cast<Gtk::Widget*>(host_.get_root());
  graphene_rect_t screen{{0, 0}, {0, 0}};
  if (!root || !gtk_widget_compute_bounds(root->gobj(), host_.gobj(), &screen)) return;
  const Window::Point origin =
      Window::tooltipOrigin({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}, width, height,
                            {screen.origin.x, screen.origin.y, screen.size.width, screen.size.height});
  // The popover hangs below the point it is given, centred on it.
  const Gdk::Rectangle point(static_cast<int>(origin.x + width / 2.0), static_cast<int>(origin.y), 1, 1);
  popover_.set_pointing_to(point);
  popover_.popup();
  trace_("tooltip " + label);
}

void ToolbarTooltipController::hide(Gtk::Widget* source) {
  if (source && source != source_) return;
  source_ = nullptr;
  popover_.popdown();
}

ToolbarIconButton::ToolbarIconButton(const std::string& icon, ToolbarTooltipController& tooltips)
    : tooltips_(tooltips), icon_(icon, 16) {
  add_css_class("toolbar-icon-button");
  set_has_frame(false);
  set_focus_on_click(false);
  set_child(icon_);
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) {
    hovered_ = true;
    tooltips_.show(label_, shortcut_, *this);
  });
  motion->signal_leave().connect([this] {
    hovered_ = false;
    tooltips_.hide(this);
  });
  add_controller(motion);
  signal_unmap().connect([this] { tooltips_.hide(this); });
}

void ToolbarIconButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled)
    remove_css_class("disabled");
  else
    add_css_class("disabled");
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_DISABLED, !enabled, -1);
}

void ToolbarIconButton::onClick(std::function<void()> action) {
  signal_clicked().connect([this, action = std::move(action)] {
    if (enabled_) action();
  });
}

void ToolbarIconButton::setTexts(const std::string& label, const std::string& shortcut) {
  const bool changed = label != label_ || shortcut != shortcut_;
  label_ = label;
  shortcut_ = shortcut;
  setAccessibleLabel(*this, label);
  if (changed && hovered_ && tooltips_.source() == this) tooltips_.show(label_, shortcut_, *this);
}

namespace {

// Less motion: the desktop has switched animations off.
bool desktopReducesMotion() {
  const auto settings = Gtk::Settings::get_default();
  return settings && !settings->property_gtk_enable_animations().get_value();
}

double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

}  // namespace

HintBadge::HintBadge(const std::string& label) : label_(label), motion_(desktopReducesMotion()) {
  label_.add_css_class("hint-badge");
  label_.set_parent(*this);
  set_valign(Gtk::Align::CENTER);
  set_can_target(false);
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  applyPose(monotonicSeconds());
}

HintBadge::~HintBadge() {
  if (tick_) remove_tick_callback(tick_);
  label_.unparent();
}

void HintBadge::setShown(bool shown) {
  const double now = monotonicSeconds();
  motion_.setReduceMotion(desktopReducesMotion());
  if (shown == motion_.visible()) return;
  motion_.setVisible(shown, now);
  applyPose(now);
  if (tick_) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double at = monotonicSeconds();
    applyPose(at);
    if (!motion_.settled(at)) return true;
    tick_ = 0;
    return false;
  });
}

void HintBadge::applyPose(double now) {
  const Window::BadgePose pose = motion_.sample(now);
  label_.set_opacity(pose.opacity);
  if (pose.offsetX != offsetX_) {
    offsetX_ = pose.offsetX;
    queue_allocate();
  }
}

void HintBadge::setEmphasized(bool emphasized) {
  if (emphasized)
    label_.add_css_class("emphasized");
  else
    label_.remove_css_class("emphasized");
}

void HintBadge::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                              int& minimum_baseline, int& natural_baseline) const {
  label_.measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

// The slide moves the badge's drawing, not its place in the row.
void HintBadge::size_allocate_vfunc(int width, int height, int baseline) {
  const graphene_point_t offset{static_cast<float>(offsetX_), 0};
  gtk_widget_allocate(GTK_WIDGET(label_.gobj()), width, height, baseline, gsk_transform_translate(nullptr, &offset));
}

// Video cards ------------------------------------------------------------------------------

namespace {

// Cards whose widgets were made, for the trace.
std::size_t cardsMade = 0;

// The height every card takes: thumbnail, two lines of title and the line below it.
constexpr int kCardWidth = 220;
constexpr int kCardHeight = 124 + 8 + 34 + 8 + 16;

// One card: thumbnail placeholder, title and a line of author and relative time; the time
// follows the window's minute tick while the card is bound. GTK keeps many more cards bound
// than it shows, so a card starts as an empty slot of its size and makes its widgets only
// when it first comes into view (`reveal`); `bind` and `unbind` follow the grid's item.
class VideoCard : public Gtk::Box {
 public:
  // With `menus` the card carries the video menu for the life of the card.
  explicit VideoCard(const VideoMenuServices* menus) : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    if (menus) menu_ = std::make_unique<VideoContextMenu>(*this, *menus);
    set_size_request(kCardWidth, kCardHeight);
    set_valign(Gtk::Align::START);
    set_margin_bottom(22);
    set_margin_end(18);
  }

  // `menu` is the target of the card's video menu; an empty one opens none.
  void bind(const CardItem& item, sigc::signal<void()>& tick, std::function<void()> open, std::function<void()> remove,
            VideoMenuTarget menu = {}) {
    tick_.disconnect();
    if (menu_) menu_->setTarget(std::move(menu));
    item_ = &item;
    tick_source_ = &tick;
    open_ = std::move(open);
    remove_action_ = std::move(remove);
    setAccessibleLabel(*this, L10n::t("播放 " + item.title));
    fill();
  }

  void unbind() {
    if (menu_) menu_->clearTarget();
    tick_.disconnect();
    item_ = nullptr;
    tick_source_ = nullptr;
    open_ = nullptr;
    remove_action_ = nullptr;
  }

  bool revealed() const { return static_cast<bool>(parts_); }
  const CardItem* item() const { return item_; }

  // Makes the card's widgets, once, and fills them from the bound item.
  void reveal() {
    if (parts_) return;
    ++cardsMade;
    parts_ = std::make_unique<Parts>();
    Parts& p = *parts_;
    p.thumb.add_css_class("video-thumb");
    p.thumb.set_size_request(kCardWidth, 124);
    p.play.set_halign(Gtk::Align::CENTER);
    p.play.set_valign(Gtk::Align::CENTER);
    p.play.set_hexpand(true);
    p.play.set_vexpand(true);
    p.thumb.append(p.play);
    // The play mark fills the thumbnail only: the card keeps its height in a taller row.
    p.thumb.set_vexpand(false);
    p.overlay.set_child(p.thumb);
    p.remove.set_child(p.removeIcon);
    p.remove.add_css_class("toolbar-icon-button");
    p.remove.set_halign(Gtk::Align::END);
    p.remove.set_valign(Gtk::Align::START);
    p.remove.set_margin(4);
    p.overlay.add_overlay(p.remove);
    append(p.overlay);
    p.title.add_css_class("video-card-title");
    p.title.set_wrap(true);
    p.title.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    p.title.set_lines(2);
    p.title.set_ellipsize(Pango::EllipsizeMode::END);
    p.title.set_xalign(0);
    p.title.set_yalign(0);
    p.title.set_max_width_chars(28);
    p.title.set_size_request(-1, 34);
    p.meta.add_css_class("lumet-caption");
    p.meta.set_xalign(0);
    p.meta.set_ellipsize(Pango::EllipsizeMode::END);
    append(p.title);
    append(p.meta);
    for (Gtk::Widget* target : {static_cast<Gtk::Widget*>(&p.thumb), static_cast<Gtk::Widget*>(&p.title)}) {
      auto click = Gtk::GestureClick::create();
      click->signal_released().connect([this](int, double, double) {
        if (const auto open = open_) open();
      });
      target->add_controller(click);
    }
    p.remove.signal_clicked().connect([this] {
      if (const auto remove = remove_action_) remove();
    });
    fill();
  }

 private:
  struct Parts {
    Gtk::Overlay overlay;
    Gtk::Box thumb{Gtk::Orientation::VERTICAL};
    LumetIcon play{"play", 22};
    Gtk::Button remove;
    LumetIcon removeIcon{"x", 14};
    Gtk::Label title, meta;
  };

  // Puts the bound item into the widgets, when there are any; unchanged texts are left alone.
  void fill() {
    if (!parts_ || !item_) return;
    Parts& p = *parts_;
    p.remove.set_visible(static_cast<bool>(remove_action_));
    if (remove_action_) p.remove.set_tooltip_text(L10n::t("从此收藏夹移除 " + item_->title));
    if (p.title.get_text().raw() != item_->title) p.title.set_text(item_->title);
    refreshMeta();
    if (!tick_.connected() && tick_source_) tick_ = tick_source_->connect([this] { refreshMeta(); });
  }

  void refreshMeta() {
    if (!item_ || !parts_) return;
    std::string text = item_->author;
    const std::string when = item_->date ? relativeText(*item_->date) : item_->dateText;
    if (!text.empty() && !when.empty()) text += " · ";
    text += when;
    if (parts_->meta.get_text().raw() != text) parts_->meta.set_text(text);
  }

  std::unique_ptr<Parts> parts_;
  const CardItem* item_ = nullptr;
  sigc::signal<void()>* tick_source_ = nullptr;
  std::function<void()> open_, remove_action_;
  sigc::connection tick_;
  // Last: it lets go of its menu before the card's widgets go.
  std::unique_ptr<VideoContextMenu> menu_;
};

// Reveals the cards of grids that lie within `viewport`, or less than a quarter of its height
// outside it, after every layout of the window: after a scroll, a resize or a change of the
// grid's items. It runs after GTK's own layout of the frame, and revealed cards ask for one
// more, so they are drawn in the same frame.
class CardReveal {
 public:
  // `revealed` runs after a layout that revealed cards.
  CardReveal(Gtk::Widget& viewport, std::function<void()> revealed)
      : viewport_(viewport), revealed_(std::move(revealed)) {
    map_ = viewport_.signal_map().connect([this] {
      layout_.disconnect();
      // After GTK's own handler, which lays the window out.
      if (const auto clock = viewport_.get_frame_clock())
        layout_ = clock->signal_layout().connect([this] { revealInView(); }, true);
      revealInView();
    });
    unmap_ = viewport_.signal_unmap().connect([this] { layout_.disconnect(); });
  }
  ~CardReveal() {
    map_.disconnect();
    unmap_.disconnect();
    layout_.disconnect();
  }
  CardReveal(const CardReveal&) = delete;
  CardReveal& operator=(const CardReveal&) = delete;

  void watch(Gtk::Widget& grid) { grids_.push_back(&grid); }

  void revealInView() {
    const int height = viewport_.get_height();
    if (height <= 0 || !viewport_.get_mapped()) return;
    const float margin = static_cast<float>(height) / 4.0F;
    bool revealed = false;
    for (Gtk::Widget* grid : grids_) {
      if (!grid->get_mapped()) continue;
      for (Gtk::Widget* cell = grid->get_first_child(); cell; cell = cell->get_next_sibling()) {
        auto* card = dynamic_cast<VideoCard*>(cell->get_first_child());
        if (!card || card->revealed() || !card->get_mapped()) continue;
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(GTK_WIDGET(card->gobj()), viewport_.gobj(), &bounds)) continue;
        if (bounds.origin.y + bounds.size.height < -margin || bounds.origin.y > static_cast<float>(height) + margin)
          continue;
        card->reveal();
        revealed = true;
      }
    }
    if (!revealed) return;
    viewport_.queue_allocate();
    if (revealed_) revealed_();
  }

 private:
  Gtk::Widget& viewport_;
  std::function<void()> revealed_;
  std::vector<Gtk::Widget*> grids_;
  sigc::connection map_, unmap_, layout_;
};

// Tells the trace how many cards the window has made so far, once the page has settled.
void traceCardsSoon(WindowContext& context, sigc::connection& pending) {
  pending.disconnect();
  pending = Glib::signal_timeout().connect(
      [&context] {
        context.trace("cards " + std::to_string(cardsMade));
        return false;
      },
      500);
}

// Puts `wanted` into `store`. An item whose card would show the same as one the store holds
// is replaced by that one, so GTK keeps its card; only the stretch that differs is spliced.
void syncCards(const Glib::RefPtr<Gio::ListStore<CardItem>>& store, std::vector<Glib::RefPtr<CardItem>> wanted) {
  const guint held = store->get_n_items();
  std::unordered_multimap<std::string, Glib::RefPtr<CardItem>> current;
  for (guint i = 0; i < held; ++i) {
    auto item = store->get_item(i);
    current.emplace(item->id, item);
  }
  for (auto& item : wanted) {
    const auto [first, last] = current.equal_range(item->id);
    for (auto it = first; it != last; ++it) {
      if (it->second->showsSameAs(*item)) {
        item = it->second;
        current.erase(it);
        break;
      }
    }
  }
  guint head = 0;
  while (head < held && head < wanted.size() && store->get_item(head) == wanted[head]) ++head;
  guint tail = 0;
  while (tail < held - head && tail < wanted.size() - head &&
         store->get_item(held - 1 - tail) == wanted[wanted.size() - 1 - tail])
    ++tail;
  if (head == held && head == wanted.size()) return;
  store->splice(head, held - head - tail,
                std::vector<Glib::RefPtr<CardItem>>(wanted.begin() + head, wanted.end() - tail));
}

}  // namespace

Gtk::GridView& makeVideoGrid(WindowContext& context, const Glib::RefPtr<Gio::ListStore<CardItem>>& model,
                             std::function<void(const CardItem&)> open, std::function<void(const CardItem&)> remove,
                             std::function<VideoMenuTarget(const CardItem&)> menu) {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([&context, menu](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_activatable(false);
    item->set_child(*Gtk::make_managed<VideoCard>(menu ? context.videoMenus : nullptr));
  });
  factory->signal_bind().connect([&context, open, remove, menu](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* card = dynamic_cast<VideoCard*>(item->get_child());
    auto data = std::dynamic_pointer_cast<CardItem>(item->get_item());
    if (!card || !data) return;
    CardItem* raw = data.get();
    card->bind(
        *raw, context.minuteTick, [open, raw] { open(*raw); },
        remove ? std::function<void()>([remove, raw] { remove(*raw); }) : std::function<void()>(),
        menu ? menu(*raw) : VideoMenuTarget{});
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* card = dynamic_cast<VideoCard*>(item->get_child())) card->unbind();
  });
  auto* grid = Gtk::make_managed<FlowingGridView>(Gtk::NoSelection::create(model), factory);
  grid->set_min_columns(1);
  grid->set_max_columns(8);
  grid->set_focusable(false);
  grid->add_css_class("lumet-canvas");
  grid->add_css_class("video-grid");
  return *grid;
}

// Folder page -------------------------------------------------------------------------------

struct FolderPage::Content {
  WindowContext& context;
  sigc::connection cardsReport;
  void reportCards() { traceCardsSoon(context, cardsReport); }
  std::vector<sigc::connection> connections;
  ~Content() {
    for (auto& c : connections) c.disconnect();
  }
  std::string folderID;
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label name, count;
  Gtk::Stack body;
  Gtk::Box error{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label errorText;
  Gtk::Button reload;
  Gtk::Box empty{Gtk::Orientation::HORIZONTAL, 12};
  LumetIcon emptyIcon{"bookmark-simple", 16};
  Gtk::Label emptyText;
  Gtk::ScrolledWindow scroller;
  CardReveal reveal{scroller, [this] { reportCards(); }};
  Glib::RefPtr<Gio::ListStore<CardItem>> videos = Gio::ListStore<CardItem>::create();
  std::vector<Library::FavoriteVideo> shown;

  explicit Content(WindowContext& c) : context(c) {}

  void refresh() {
    const Library::FavoriteFolder* folder = context.favorites.folder(folderID);
    if (!folder) return;
    name.set_text(folder->name);
    count.set_text(videoCountText(folder->videos.size()));
    if (!context.favorites.isLoaded())
      body.set_visible_child("error");
    else if (folder->videos.empty())
      body.set_visible_child("empty");
    else
      body.set_visible_child("grid");
    if (folder->videos == shown) return;
    std::vector<Glib::RefPtr<CardItem>> wanted;
    wanted.reserve(folder->videos.size());
    for (const Library::FavoriteVideo& v : folder->videos)
      wanted.push_back(CardItem::create(v.id, v.title, v.author, v.savedAt));
    syncCards(videos, std::move(wanted));
    shown = folder->videos;
  }
};

FolderPage::FolderPage(WindowContext& context)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18), content_(std::make_unique<Content>(context)) {
  Content& c = *content_;
  add_css_class("lumet-canvas");
  set_margin_start(32);
  set_margin_end(14);
  set_margin_top(28);
  c.name.add_css_class("page-title");
  c.name.set_xalign(0);
  c.name.set_hexpand(true);
  c.name.set_ellipsize(Pango::EllipsizeMode::END);
  c.count.add_css_class("lumet-caption");
  c.count.set_margin_end(18);
  c.header.append(c.name);
  c.header.append(c.count);
  append(c.header);
  c.errorText.add_css_class("lumet-subtle");
  styleLumetButton(c.reload, LumetButtonVariant::secondary, true);
  c.reload.signal_clicked().connect([&c] { c.context.favorites.reload(); });
  c.error.append(c.errorText);
  c.error.append(c.reload);
  c.error.set_halign(Gtk::Align::CENTER);
  c.error.set_size_request(-1, 88);
  c.emptyText.add_css_class("empty-state");
  c.emptyIcon.add_css_class("lumet-subtle");
  c.empty.append(c.emptyIcon);
  c.empty.append(c.emptyText);
  c.empty.set_halign(Gtk::Align::CENTER);
  c.empty.set_valign(Gtk::Align::START);
  c.empty.set_size_request(-1, 88);
  Gtk::GridView& grid = makeVideoGrid(
      context, c.videos, [&c](const CardItem& item) { c.context.model.openSavedVideo(item.id); },
      [&c](const CardItem& item) { c.context.favorites.remove(item.id, c.folderID); },
      [&c](const CardItem& item) {
        // The menu's actions may run after the page has moved on: they hold the ids.
        WindowContext& context = c.context;
        const std::string id = item.id, folderID = c.folderID;
        return VideoMenuTarget{id,          item.title,
                               item.author, [&context, id] { context.model.openSavedVideo(id); },
                               {},          [&context, id, folderID] { context.favorites.remove(id, folderID); }};
      });
  c.scroller.set_child(grid);
  c.reveal.watch(grid);
  c.scroller.get_vadjustment()->signal_value_changed().connect([&c] { c.reportCards(); });
  c.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  c.scroller.set_vexpand(true);
  c.body.add(c.error, "error");
  c.body.add(c.empty, "empty");
  c.body.add(c.scroller, "grid");
  c.body.set_vexpand(true);
  append(c.body);
  c.connections.push_back(context.favorites.changed.connect([&c] { c.refresh(); }));
  refreshTexts();
}

FolderPage::~FolderPage() {
  content_->cardsReport.disconnect();
  content_->videos->remove_all();
}

void FolderPage::showFolder(const std::string& folderID) {
  Content& c = *content_;
  if (c.folderID != folderID) {
    c.folderID = folderID;
    c.videos->remove_all();
    c.shown.clear();
    c.scroller.get_vadjustment()->set_value(0);
  }
  c.refresh();
  c.reportCards();
}

void FolderPage::refreshTexts() {
  Content& c = *content_;
  c.errorText.set_text(L10n::t("收藏夹暂时无法读取"));
  c.reload.set_label(L10n::t("重新读取"));
  c.emptyText.set_text(L10n::t("在视频详情页点击「收藏」，选择这个收藏夹"));
  c.refresh();
}

// Home page --------------------------------------------------------------------------------

struct HomePage::Content {
  WindowContext& context;
  std::vector<sigc::connection> connections;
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
  int channelsWidth = 0;
  Gtk::Label historyTitle, historyCount, historyEmptyText;
  Gtk::Box historyEmpty{Gtk::Orientation::HORIZONTAL, 12};
  LumetIcon historyEmptyIcon{"clock-counter-clockwise", 16};
  Glib::RefPtr<Gio::ListStore<CardItem>> historyItems = Gio::ListStore<CardItem>::create();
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
    if (!downloads.get_visible() || !downloadsGrid || downloadItems->get_n_items() == 0) return;
    const std::string id = downloadItems->get_item(0)->id;
    for (Gtk::Widget* cell = downloadsGrid->get_first_child(); cell; cell = cell->get_next_sibling()) {
      auto* card = dynamic_cast<VideoCard*>(cell->get_first_child());
      double x = 0, y = 0, sx = 0, sy = 0;
      if (!card || !card->item() || card->item()->id != id ||
          !card->translate_coordinates(context.window, card->get_width() / 2.0, 62, x, y))
        continue;
      context.window.get_surface_transform(sx, sy);
      std::string line = "home-card " + id + " " + std::to_string(static_cast<int>(x + sx)) + " " +
                         std::to_string(static_cast<int>(y + sy));
      if (line == firstDownloadTraced) return;
      firstDownloadTraced = line;
      context.trace(line);
      return;
    }
  }
  bool downloadsExpanded = false;
  int downloadsWidth = -1;
  // Only the cards in view of the page are made.
  CardReveal reveal;
  sigc::connection cardsReport, downloadsResize;

  Content(WindowContext& c, Gtk::Widget& page)
      : context(c), reveal(page, [this] { traceCardsSoon(context, cardsReport); }) {}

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
    const bool failed = state.stateCase() == LocalServiceManager::State::Case::failed;
    failure.set_visible(failed);
    if (failed) {
      failureText.set_text(L10n::t(state.text()));
      failureText.set_tooltip_text(L10n::t(state.text()));
    }
  }

  void refreshChannels() {
    channels->setAvailable(context.services.state().stateCase() == LocalServiceManager::State::Case::ready);
  }

  void refreshDownloads() {
    const std::vector<VideoCacheEntry> entries = VideoCacheStore::shared().entriesNewestFirst();
    downloads.set_visible(!entries.empty());
    if (downloadsHeader.get_last_child() != &downloadsTitle) downloadsHeader.remove(*downloadsHeader.get_last_child());
    if (entries.empty()) return downloadItems->remove_all();
    downloadsWidth = column.get_width();
    const double width = std::max(0.0, static_cast<double>(downloadsWidth));
    const auto limit = static_cast<std::size_t>(Pages::homeGridCollapsedLimit(width, 220, 18));
    const bool canExpand = limit < entries.size();
    const std::string count = videoCountText(entries.size());
    if (canExpand) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->set_child(*Gtk::make_managed<LumetLabel>(count, downloadsExpanded ? "caret-up" : "caret-down"));
      styleLumetButton(*button, LumetButtonVariant::ghost, true, 6);
      button->set_tooltip_text(L10n::t(downloadsExpanded ? "收起" : "展开"));
      button->signal_clicked().connect([this] {
        Glib::signal_idle().connect_once([this] {
          downloadsExpanded = !downloadsExpanded;
          refreshDownloads();
        });
      });
      downloadsHeader.append(*button);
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
};

namespace {}  // namespace

HomePage::HomePage(WindowContext& context) : content_(std::make_unique<Content>(context, *this)) {
  Content& c = *content_;
  add_css_class("lumet-canvas");
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  c.column.set_margin_start(32);
  c.column.set_margin_end(32);
  c.column.set_margin_top(40);
  if (const auto bundle = ResourceBundle::location())
    c.logo.set_filename((*bundle / "Brand" / "home-logo.png").string());
  c.logo.set_size_request(52, 37);
  c.logo.set_content_fit(Gtk::ContentFit::CONTAIN);
  c.logo.set_can_shrink(true);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  c.name.add_css_class("home-name");
  c.name.set_xalign(0);
  c.subtitle.add_css_class("lumet-subtle");
  c.subtitle.set_xalign(0);
  titles->append(c.name);
  titles->append(c.subtitle);
  titles->set_valign(Gtk::Align::CENTER);
  c.header.append(c.logo);
  c.header.append(*titles);
  c.header.set_margin_bottom(40);
  c.column.append(c.header);

  c.failureText.add_css_class("lumet-caption");
  c.failureText.set_ellipsize(Pango::EllipsizeMode::END);
  c.failureText.set_hexpand(false);
  styleLumetButton(c.retry, LumetButtonVariant::secondary, true);
  styleLumetButton(c.logs, LumetButtonVariant::secondary, true);
  c.retry.signal_clicked().connect([&c] {
    c.context.services.stop();
    c.context.services.setState(LocalServiceManager::State::idle());
    c.context.services.start();
  });
  c.logs.signal_clicked().connect([&c] { c.context.services.revealDataDirectory(); });
  c.failure.append(c.failureText);
  c.failure.append(c.retry);
  c.failure.append(c.logs);
  c.failure.set_margin_bottom(24);
  c.column.append(c.failure);

  c.channels = std::make_unique<SubscribedChannelsSection>(
      context.subscriptions, [&c](const std::string& url) { c.context.model.open(Window::AppDestination::page(url)); });
  c.channels->set_margin_bottom(28);
  c.column.append(*c.channels);

  c.downloadsTitle.add_css_class("section-title");
  c.downloadsTitle.set_xalign(0);
  c.downloadsTitle.set_hexpand(true);
  c.downloadsHeader.append(c.downloadsTitle);
  c.downloadsHeader.set_margin_bottom(18);
  c.downloads.append(c.downloadsHeader);
  const auto openDownload = [&context](const std::string& id) {
    if (const auto url = Library::watchURL(id)) context.model.open(Window::AppDestination::page(*url));
  };
  c.downloadsGrid = &makeVideoGrid(
      context, c.downloadItems, [openDownload](const CardItem& item) { openDownload(item.id); }, {},
      [openDownload](const CardItem& item) {
        const std::string id = item.id;
        return VideoMenuTarget{id,
                               item.title,
                               item.author,
                               [openDownload, id] { openDownload(id); },
                               [id] { VideoCacheStore::shared().remove(id); },
                               {}};
      });
  c.downloadsGrid->set_valign(Gtk::Align::START);
  c.reveal.watch(*c.downloadsGrid);
  c.downloads.append(*c.downloadsGrid);
  c.downloads.set_margin_bottom(28);
  c.column.append(c.downloads);

  c.column.append(c.sectionHeader(c.historyTitle, c.historyCount));
  c.historyEmptyIcon.add_css_class("lumet-subtle");
  c.historyEmptyText.add_css_class("empty-state");
  c.historyEmpty.append(c.historyEmptyIcon);
  c.historyEmpty.append(c.historyEmptyText);
  c.historyEmpty.set_halign(Gtk::Align::CENTER);
  c.historyEmpty.set_size_request(-1, 88);
  c.column.append(c.historyEmpty);
  // Choosing a card is typing its watch address into the search field.
  const auto openWatched = [&context](const std::string& id) {
    if (const auto url = Library::watchURL(id)) context.model.submit(*url);
  };
  c.historyGrid = &makeVideoGrid(
      context, c.historyItems, [openWatched](const CardItem& item) { openWatched(item.id); }, {},
      [openWatched](const CardItem& item) {
        const std::string id = item.id;
        return VideoMenuTarget{id, item.title, "", [openWatched, id] { openWatched(id); }, {}, {}};
      });
  c.historyGrid->set_valign(Gtk::Align::START);
  c.historyGrid->set_margin_bottom(60);
  c.reveal.watch(*c.historyGrid);
  c.column.append(*c.historyGrid);
  set_child(c.column);

  c.connections.push_back(context.services.stateChanged.connect([&c](const LocalServiceManager::State&) {
    c.refreshService();
    c.refreshChannels();
  }));
  c.connections.push_back(context.history.entriesChanged.connect([&c] { c.refreshHistory(); }));

  c.connections.push_back(VideoCacheStore::shared().changed.connect([&c] { c.refreshDownloads(); }));
  c.column.add_tick_callback([&c](const Glib::RefPtr<Gdk::FrameClock>&) {
    c.traceFirstDownload();
    return true;
  });
  refreshTexts();
}

void HomePage::size_allocate_vfunc(int width, int height, int baseline) {
  Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
  Content& c = *content_;
  // The collapsed count of downloaded videos follows the page's width.
  if (c.downloads.get_visible() && c.column.get_width() != c.downloadsWidth && !c.downloadsResize.connected())
    c.downloadsResize = Glib::signal_idle().connect([&c] {
      if (c.column.get_width() != c.downloadsWidth) c.refreshDownloads();
      return false;
    });
  if (width == c.channelsWidth) return;
  c.channelsWidth = width;
  // Not while the page is being laid out: the section rebuilds its rows.
  Glib::signal_idle().connect_once([&c, width] { c.channels->setAvailableWidth(width); });
}

HomePage::~HomePage() {
  content_->cardsReport.disconnect();
  content_->downloadsResize.disconnect();
  content_->historyItems->remove_all();
  content_->downloadItems->remove_all();
}

void HomePage::refreshTexts() {
  Content& c = *content_;
  c.retry.set_label(L10n::t("重试"));
  c.logs.set_label(L10n::t("日志"));
  c.historyTitle.set_text(L10n::t("最近观看"));
  c.downloadsTitle.set_text(L10n::t("已下载视频"));
  c.historyEmptyText.set_text(L10n::t("播放过的视频会出现在这里"));
  c.refreshService();
  c.refreshChannels();
  c.refreshHistory();
  c.refreshDownloads();
}

// Channel notifications panel -----------------------------------------------------------------

namespace {

class NotificationRow : public Gtk::Button {
 public:
  NotificationRow() : column_(Gtk::Orientation::VERTICAL, 4), line_(Gtk::Orientation::HORIZONTAL, 6) {
    add_css_class("notification-row");
    set_has_frame(false);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    thumb_.add_css_class("video-thumb");
    thumb_.set_size_request(88, 50);
    thumb_.set_valign(Gtk::Align::START);
    play_.set_hexpand(true);
    play_.set_vexpand(true);
    thumb_.append(play_);
    title_.add_css_class("notification-title");
    title_.set_wrap(true);
    title_.set_lines(2);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_xalign(0);
    title_.set_max_width_chars(30);
    for (Gtk::Label* label : {&channel_, &dot_, &time_}) label->add_css_class("lumet-caption");
    channel_.set_ellipsize(Pango::EllipsizeMode::END);
    dot_.set_text("·");
    line_.append(channel_);
    line_.append(dot_);
    line_.append(time_);
    column_.append(title_);
    column_.append(line_);
    row->append(thumb_);
    row->append(column_);
    set_child(*row);
    signal_clicked().connect([this] {
      // The action may rebind this row; it runs from a copy.
      if (const auto action = action_) action();
    });
  }

  void bind(const Library::ChannelUpdateNotification& n, sigc::signal<void()>& tick, std::function<void()> action) {
    notification_ = n;
    action_ = std::move(action);
    title_.set_text(n.videoTitle);
    if (n.isRead)
      title_.remove_css_class("unread");
    else
      title_.add_css_class("unread");
    channel_.set_text(n.channelName);
    setAccessibleLabel(*this, L10n::t("播放 " + n.videoTitle));
    refreshTime();
    tick_ = tick.connect([this] { refreshTime(); });
  }
  void unbind() {
    tick_.disconnect();
    action_ = nullptr;
  }

 private:
  void refreshTime() { time_.set_text(notification_.publicationTimeText(Library::now(), currentAppLanguage())); }

  Gtk::Box thumb_{Gtk::Orientation::VERTICAL};
  LumetIcon play_{"play", 16};
  Gtk::Box column_, line_;
  Gtk::Label title_, channel_, dot_, time_;
  Library::ChannelUpdateNotification notification_;
  std::function<void()> action_;
  sigc::connection tick_;
};

// Asks the desktop for permission to notify, then reads the answer back, whatever it was.
Platform::Task<void> requestAuthorization(Library::ChannelNotificationStore& store) {
  auto center = store.notificationCenter();
  if (!center) center = Library::DesktopNotificationCenter::current();
  try {
    if (center) co_await center->requestAuthorization();
  } catch (const std::exception&) {
  }
  co_await store.refreshSystemAuthorization();
}

class NotificationItem : public Glib::Object {
 public:
  static Glib::RefPtr<NotificationItem> create(Library::ChannelUpdateNotification n) {
    return Glib::make_refptr_for_instance(new NotificationItem(std::move(n)));
  }
  Library::ChannelUpdateNotification notification;

 private:
  explicit NotificationItem(Library::ChannelUpdateNotification n) : notification(std::move(n)) {}
};

}  // namespace

struct ChannelNotificationsPanel::Content {
  WindowContext& context;
  std::vector<sigc::connection> connections;
  ~Content() {
    for (auto& c : connections) c.disconnect();
  }
  std::function<void(const Library::ChannelUpdateNotification&)> open;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label title;
  Gtk::Button markAll;
  Gtk::Box empty{Gtk::Orientation::VERTICAL, 10};
  LumetIcon emptyIcon{"bell", 22};
  Gtk::Label emptyText;
  Gtk::ScrolledWindow scroller;
  Glib::RefPtr<Gio::ListStore<NotificationItem>> items = Gio::ListStore<NotificationItem>::create();
  Gtk::Button enable;
  LumetLabel enableLabel{"", "bell"};
  Platform::TaskGroup tasks;

  Content(WindowContext& c, std::function<void(const Library::ChannelUpdateNotification&)> o)
      : context(c), open(std::move(o)) {}

  void refresh() {
    const auto& store = context.notifications;
    const auto& list = store.notifications();
    std::vector<Glib::RefPtr<NotificationItem>> fresh;
    for (const auto& n : list) fresh.push_back(NotificationItem::create(n));
    items->splice(0, items->get_n_items(), fresh);
    const bool anyUnread = std::any_of(list.begin(), list.end(), [](const auto& n) { return !n.isRead; });
    markAll.set_visible(!list.empty());
    markAll.set_sensitive(anyUnread);
    const bool showsList = store.isLoaded() && !list.empty();
    scroller.set_visible(showsList);
    empty.set_visible(!showsList);
    emptyText.set_text(!store.isLoaded() ? L10n::t("频道通知暂时无法读取") : L10n::t("订阅频道有新视频时会显示在这里"));
    scroller.set_size_request(360, static_cast<int>(Window::notificationListHeight(list.size())));
    enable.set_visible(store.systemAuthorization() == Library::NotificationAuthorization::notDetermined);
  }
};

ChannelNotificationsPanel::ChannelNotificationsPanel(
    WindowContext& context, std::function<void(const Library::ChannelUpdateNotification&)> open)
    : content_(std::make_unique<Content>(context, std::move(open))) {
  Content& c = *content_;
  add_css_class("notifications-panel");
  set_has_arrow(false);
  set_autohide(true);
  c.column.set_size_request(360, -1);
  c.title.add_css_class("section-title");
  c.title.set_hexpand(true);
  c.title.set_xalign(0);
  c.markAll.add_css_class("mark-all-read");
  c.markAll.set_has_frame(false);
  c.markAll.signal_clicked().connect([&c] { c.context.notifications.markAllRead(); });
  c.header.append(c.title);
  c.header.append(c.markAll);
  c.header.set_margin(16);
  c.column.append(c.header);
  c.emptyIcon.add_css_class("lumet-subtle");
  c.emptyText.add_css_class("empty-state");
  c.empty.append(c.emptyIcon);
  c.empty.append(c.emptyText);
  c.empty.set_size_request(-1, 150);
  c.empty.set_valign(Gtk::Align::CENTER);
  c.empty.set_margin_start(24);
  c.empty.set_margin_end(24);
  c.column.append(c.empty);

  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect(
      [](const Glib::RefPtr<Gtk::ListItem>& item) { item->set_child(*Gtk::make_managed<NotificationRow>()); });
  factory->signal_bind().connect([&c, this](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* row = dynamic_cast<NotificationRow*>(item->get_child());
    auto data = std::dynamic_pointer_cast<NotificationItem>(item->get_item());
    if (!row || !data) return;
    const Library::ChannelUpdateNotification n = data->notification;
    row->bind(n, c.context.minuteTick, [&c, n] {
      c.context.notifications.markRead(n.id);
      c.open(n);
    });
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<NotificationRow*>(item->get_child())) row->unbind();
  });
  auto* list = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(c.items), factory);
  list->set_margin(8);
  c.scroller.set_child(*list);
  c.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  c.column.append(c.scroller);
  styleLumetButton(c.enable, LumetButtonVariant::ghost, true);
  c.enable.set_child(c.enableLabel);
  c.enable.set_margin(8);
  c.enable.signal_clicked().connect([&c] {
    c.tasks.spawn(
        [&c](std::shared_ptr<Platform::Cancellation>) { return requestAuthorization(c.context.notifications); });
  });
  c.column.append(c.enable);
  set_child(c.column);
  c.connections.push_back(context.notifications.changed.connect([&c] { c.refresh(); }));
  signal_show().connect([&c] {
    c.refresh();
    c.tasks.spawn(
        [&c](std::shared_ptr<Platform::Cancellation>) { return c.context.notifications.refreshSystemAuthorization(); });
  });
  refreshTexts();
}

ChannelNotificationsPanel::~ChannelNotificationsPanel() { content_->items->remove_all(); }

void ChannelNotificationsPanel::refreshTexts() {
  Content& c = *content_;
  c.title.set_text(L10n::t("频道更新"));
  c.markAll.set_label(L10n::t("全部已读"));
  c.enableLabel.setTitle(L10n::t("开启系统通知"));
  c.refresh();
}

}  // namespace Nimbrel::Views
