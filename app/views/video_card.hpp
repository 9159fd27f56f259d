#pragma once
#include "app/routing/video_api_urls.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/remote_image.hpp"
#include "app/views/video_drag.hpp"
#include "app/views/video_grid.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/layoutmanager.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>
#include <gtkmm/widgetpaintable.h>

namespace Nimbrel::Views {

// Cards whose widgets were made, for the trace.
inline std::size_t cardsMade = 0;

// The height every card takes: thumbnail, two lines of title and the line below it; a card
// that can leave its folder has the remove button's height in that line.
inline constexpr int kCardWidth = 220;
inline constexpr int kCardHeight = 124 + 8 + 34 + 8 + 16;
inline constexpr int kRemovableCardHeight = kCardHeight - 16 + 24;

// The thumbnail's frame: always kCardWidth by 124 whatever the picture's own size, so that a
// picture coming in never changes the card's size or the grid's columns.
class ThumbnailLayout : public Gtk::LayoutManager {
 public:
  static Glib::RefPtr<ThumbnailLayout> create() { return Glib::make_refptr_for_instance(new ThumbnailLayout()); }

 protected:
  ThumbnailLayout() : Glib::ObjectBase("NimbrelThumbnailLayout") {}
  void measure_vfunc(const Gtk::Widget&, Gtk::Orientation orientation, int, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? kCardWidth : 124;
  }
  void allocate_vfunc(const Gtk::Widget& frame, int width, int height, int) override {
    for (Gtk::Widget* child = const_cast<Gtk::Widget&>(frame).get_first_child(); child;
         child = child->get_next_sibling())
      child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  }
};

// One card: thumbnail, title and a line of author and relative time; the time follows the
// window's minute tick while the card is bound. The thumbnail comes from `images`, and
// from the local server once `services` are ready (the placeholder until then). GTK keeps many more cards bound
// than it shows, so a card starts as an empty slot of its size and makes its widgets only
// when it first comes into view (`reveal`); `bind` and `unbind` follow the grid's item.
class VideoCard : public Gtk::Box {
 public:
  // With `menus` the card carries the video menu for the life of the card.
  VideoCard(const VideoMenuServices* menus, LocalServiceManager& services, Pages::ImageCacheStore& images)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 8), services_(services), images_(images) {
    if (menus) menu_ = std::make_unique<VideoContextMenu>(*this, *menus);
    servicesChanged_ = services_.stateChanged.connect([this](const LocalServiceManager::State&) { loadThumbnail(); });
    // Dragged onto a folder of the sidebar, the card's video is added to it.
    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::COPY);
    drag->signal_prepare().connect(
        [this](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
          if (!item_) return {};
          const Library::FavoriteVideo video{item_->id, item_->title, item_->author, 0};
          if (!video.url()) return {};
          return videoDragContent(video);
        },
        false);
    // The card's thumbnail travels under the pointer, as the card was grabbed.
    drag->signal_drag_begin().connect([this, source = drag.get()](const Glib::RefPtr<Gdk::Drag>&) {
      if (parts_) source->set_icon(Gtk::WidgetPaintable::create(parts_->overlay), kCardWidth / 2, 62);
    });
    add_controller(drag);
    set_size_request(kCardWidth, kCardHeight);
    set_valign(Gtk::Align::START);
    set_margin_bottom(22);
    set_margin_end(18);
  }

  ~VideoCard() override {
    servicesChanged_.disconnect();
    tick_.disconnect();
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
    // Only a folder's cards leave it: they are its saved videos.
    setAccessibleLabel(*this, L10n::t((remove_action_ ? "播放收藏 " : "播放 ") + item.title));
    set_size_request(kCardWidth, remove_action_ ? kRemovableCardHeight : kCardHeight);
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
    parts_ = std::make_unique<Parts>(images_);
    Parts& p = *parts_;
    p.thumb.add_css_class("video-thumb");
    p.thumb.set_size_request(kCardWidth, 124);
    p.thumb.set_overflow(Gtk::Overflow::HIDDEN);
    p.thumb.set_layout_manager(ThumbnailLayout::create());
    p.image.set_hexpand(true);
    p.image.set_vexpand(true);
    p.thumb.append(p.image);
    // The play mark fills the thumbnail only: the card keeps its height in a taller row.
    p.thumb.set_vexpand(false);
    p.overlay.set_child(p.thumb);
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
    p.meta.set_hexpand(true);
    p.remove.set_child(p.removeIcon);
    p.remove.set_has_frame(false);
    p.remove.add_css_class("video-card-remove");
    p.remove.set_valign(Gtk::Align::CENTER);
    p.bottom.add_css_class("video-card-line");
    p.bottom.append(p.meta);
    p.bottom.append(p.remove);
    append(p.title);
    append(p.bottom);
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
    explicit Parts(Pages::ImageCacheStore& images) : image(images, "play", 22, "video-thumb-picture") {}

    Gtk::Overlay overlay;
    Gtk::Box thumb{Gtk::Orientation::VERTICAL};
    RemoteImage image;
    Gtk::Label title, meta;
    // The line of author and time, and the remove button at its end.
    Gtk::Box bottom{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Button remove;
    LumetIcon removeIcon{"minus-circle", 15};
  };

  // Puts the bound item into the widgets, when there are any; unchanged texts are left alone.
  void fill() {
    if (!parts_ || !item_) return;
    Parts& p = *parts_;
    p.remove.set_visible(static_cast<bool>(remove_action_));
    if (remove_action_) {
      p.remove.set_tooltip_text(L10n::t("从此收藏夹移除"));
      setAccessibleLabel(p.remove, L10n::t("从此收藏夹移除 " + item_->title));
    }
    if (p.title.get_text().raw() != item_->title) p.title.set_text(item_->title);
    loadThumbnail();
    refreshMeta();
    if (!tick_.connected() && tick_source_) tick_ = tick_source_->connect([this] { refreshMeta(); });
  }

  void loadThumbnail() {
    if (!parts_ || !item_) return;
    std::optional<std::string> url;
    if (const auto address = VideoAPI::thumbnailURL(item_->id)) url = address->string();
    parts_->image.load(url, services_.state().stateCase() == LocalServiceManager::State::Case::ready);
  }

  void refreshMeta() {
    if (!item_ || !parts_) return;
    std::string text = item_->author;
    const std::string when = item_->date ? relativeText(*item_->date) : item_->dateText;
    if (!text.empty() && !when.empty()) text += " · ";
    text += when;
    if (parts_->meta.get_text().raw() != text) parts_->meta.set_text(text);
  }

  LocalServiceManager& services_;
  Pages::ImageCacheStore& images_;
  sigc::connection servicesChanged_;
  std::unique_ptr<Parts> parts_;
  const CardItem* item_ = nullptr;
  sigc::signal<void()>* tick_source_ = nullptr;
  std::function<void()> open_, remove_action_;
  sigc::connection tick_;
  // Last: it lets go of its menu before the card's widgets go.
  std::unique_ptr<VideoContextMenu> menu_;
};

}  // namespace Nimbrel::Views
