#include "app/views/native_page_view.hpp"

#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/platform/notice_center.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/remote_image.hpp"
#include "app/views/video_context_menu.hpp"

#include <gdkmm/pixbufloader.h>
#include <gdkmm/texture.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gridview.h>
#include <gtkmm/label.h>
#include <gtkmm/layoutmanager.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace Nimbrel::Views {

using Pages::CardData;
using Pages::NativePageModel;
using Phase = NativePageModel::Phase;

namespace {

std::string tr(std::string_view text) { return L10n::t(text); }

Gtk::Label& label(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes, int lines = 1) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->set_wrap(lines > 1);
  l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  if (lines > 0) {
    l->set_lines(lines);
    l->set_ellipsize(Pango::EllipsizeMode::END);
  }
  for (const char* c : classes) l->add_css_class(c);
  box.append(*l);
  return *l;
}

// The texts of the labels in `widget` that show, in the order they are laid out.
void collectShownTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (!widget.get_visible()) return;
  if (auto* shown = dynamic_cast<Gtk::Label*>(&widget); shown && !shown->get_text().empty())
    out.push_back(shown->get_text());
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    collectShownTexts(*child, out);
}

// One card of a grid, filled again for whichever item the grid binds it to.
class Card : public Gtk::Box {
 public:
  Card(Pages::ImageCacheStore& images, std::function<void(const std::string&)> navigate, const VideoMenuServices* menus)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 10),
        navigate_(std::move(navigate)),
        thumbnail_(images, "play", 16, "native-image"),
        avatar_(images, "user", 16, "native-avatar") {
    if (menus) menu_ = std::make_unique<VideoContextMenu>(*this, *menus);
    add_css_class("native-card");
    set_size_request(220, -1);
    thumbnail_.set_size_request(-1, 124);
    avatar_.set_size_request(72, 72);
    avatar_.set_halign(Gtk::Align::START);
    badge_.add_css_class("native-badge");
    badge_.set_halign(Gtk::Align::END);
    badge_.set_valign(Gtk::Align::END);
    badge_.set_margin(5);
    thumbnailBox_.set_child(thumbnail_);
    thumbnailBox_.add_overlay(badge_);
    append(thumbnailBox_);
    append(avatar_);
    for (Gtk::Label* l : {&title_, &author_, &metadata_, &detail_}) {
      l->set_xalign(0);
      l->set_ellipsize(Pango::EllipsizeMode::END);
      append(*l);
    }
    title_.add_css_class("native-card-title");
    title_.set_wrap(true);
    title_.set_lines(2);
    author_.add_css_class("lumet-caption");
    metadata_.add_css_class("lumet-caption");
    detail_.add_css_class("lumet-caption");
    detail_.set_wrap(true);
    detail_.set_lines(3);
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double x, double y) {
      // The author line opens the channel; the rest of the card the card's address.
      if (authorAddress_ && author_.get_visible()) {
        double ax = 0, ay = 0;
        if (translate_coordinates(author_, x, y, ax, ay) && author_.contains(ax, ay)) {
          navigate_(*authorAddress_);
          return;
        }
      }
      if (address_) navigate_(*address_);
    });
    add_controller(click);
  }

  void fill(const CardData& data, bool allowsNetwork) {
    authorAddress_.reset();
    const auto* video = std::get_if<Pages::VideoCardData>(&data);
    if (menu_ && video && video->menuAuthor) {
      const auto play = [navigate = navigate_, address = video->address] {
        if (address) navigate(*address);
      };
      menu_->setTarget({video->videoID, video->title, *video->menuAuthor, play, {}, {}});
    } else {
      clearMenu();
    }
    if (video) {
      show(true, false);
      thumbnail_.load(urlOf(VideoAPI::thumbnailURL(video->videoID)), allowsNetwork);
      badge_.set_visible(video->lengthSeconds.has_value());
      if (video->lengthSeconds) badge_.set_text(Pages::durationText(*video->lengthSeconds));
      title_.set_text(video->title);
      setOptional(author_, video->author && !video->author->empty() ? video->author : std::nullopt);
      if (video->authorID && !video->authorID->empty()) authorAddress_ = Pages::channelAddress(*video->authorID);
      setOptional(metadata_, video->metadata);
      detail_.set_visible(false);
      address_ = video->address;
      set_tooltip_text(video->title);
    } else if (const auto* channel = std::get_if<Pages::ChannelCardData>(&data)) {
      show(false, true);
      avatar_.load(channel->avatarURL, true);
      title_.set_text(channel->name);
      author_.set_visible(false);
      setOptional(metadata_, channel->subscribers
                                 ? std::optional(tr(Pages::groupedNumber(*channel->subscribers, currentAppLanguage()) +
                                                    " 位订阅者"))
                                 : std::nullopt);
      setOptional(detail_,
                  channel->description && !channel->description->empty() ? channel->description : std::nullopt);
      address_ = channel->address;
      set_tooltip_text(tr("打开频道 " + channel->name));
    } else if (const auto* list = std::get_if<Pages::PlaylistCardData>(&data)) {
      show(true, false);
      thumbnail_.load(list->thumbnailURL, true);
      badge_.set_visible(list->videoCount.has_value());
      if (list->videoCount) badge_.set_text(tr(std::to_string(*list->videoCount) + " 个视频"));
      title_.set_text(list->title);
      setOptional(author_, list->author && !list->author->empty() ? list->author : std::nullopt);
      metadata_.set_visible(false);
      detail_.set_visible(false);
      address_ = list->address;
      set_tooltip_text(list->title);
    }
  }

  void clearMenu() {
    if (menu_) menu_->clearTarget();
  }

 private:
  static std::optional<std::string> urlOf(const std::optional<Platform::Url>& url) {
    if (!url) return std::nullopt;
    return url->string();
  }
  static void setOptional(Gtk::Label& l, const std::optional<std::string>& text) {
    l.set_visible(text.has_value());
    if (text) l.set_text(*text);
  }
  void show(bool thumbnail, bool avatar) {
    thumbnailBox_.set_visible(thumbnail);
    avatar_.set_visible(avatar);
  }

  std::function<void(const std::string&)> navigate_;
  Gtk::Overlay thumbnailBox_;
  RemoteImage thumbnail_;
  RemoteImage avatar_;
  Gtk::Label badge_;
  Gtk::Label title_, author_, metadata_, detail_;
  std::optional<std::string> address_;
  std::optional<std::string> authorAddress_;
  // Last: it lets go of its menu before the card's widgets go.
  std::unique_ptr<VideoContextMenu> menu_;
};

// A picture of a fixed shape whatever the picture's own size: `width` wide (the width offered
// when 0) and `width` / `aspect` high, at most `maxHeight`. The frame keeps its size with the
// placeholder while the picture is missing.
class FramedImage : public Gtk::Box {
 public:
  FramedImage(Pages::ImageCacheStore& images, const std::string& icon, int width, double aspect, int maxHeight,
              const char* shape = "native-image")
      : image_(*Gtk::make_managed<RemoteImage>(images, icon, kIcon, shape)) {
    // The picture is an overlay, which would take the picture's own size: the frame's layout
    // sizes it instead and gives it the frame's whole area.
    set_layout_manager(Glib::make_refptr_for_instance(new Layout(width, aspect, maxHeight)));
    append(image_);
    set_hexpand(width == 0);
  }
  void load(const std::optional<std::string>& url, bool allowsNetwork) { image_.load(url, allowsNetwork); }

 private:
  static constexpr int kIcon = 22;

  class Layout : public Gtk::LayoutManager {
   public:
    Layout(int width, double aspect, int maxHeight)
        : Glib::ObjectBase("NimbrelFramedImageLayout"), width_(width), aspect_(aspect), maxHeight_(maxHeight) {}

   protected:
    Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
      return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
    }
    void measure_vfunc(const Gtk::Widget&, Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override {
      minimumBaseline = naturalBaseline = -1;
      if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = natural = width_ > 0 ? width_ : kIcon;
        return;
      }
      const int width = width_ > 0 ? width_ : std::max(forSize, 0);
      minimum = natural = std::max(kIcon, std::min(static_cast<int>(width / aspect_), maxHeight_));
    }
    void allocate_vfunc(const Gtk::Widget& frame, int width, int height, int) override {
      if (Gtk::Widget* child = const_cast<Gtk::Widget&>(frame).get_first_child())
        child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    }

   private:
    int width_;
    double aspect_;
    int maxHeight_;
  };

  RemoteImage& image_;
};

// A description cut after `lines` lines in all: its line breaks become breaks inside one
// paragraph, since a label counts its line limit per paragraph.
std::string asOneParagraph(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      out += "\u2028";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

struct NativePageView::Parts {
  NativePageView& self;
  NativePageModel model;
  Library::FavoritesStore& favorites;
  Library::ChannelSubscriptionStore& subscriptions;
  Actions actions;
  Pages::ImageCacheStore& images;
  bool serviceReady = false;
  std::size_t built = 0;

  Gtk::Box header{Gtk::Orientation::VERTICAL, 18};
  Gtk::Box status{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box section{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box stateBox{Gtk::Orientation::VERTICAL, 14};
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  std::vector<CardData> cards;
  // The whole page scrolls as one: header, state, grid and load-more in one column.
  Gtk::ScrolledWindow scroller;
  Gtk::Box content{Gtk::Orientation::VERTICAL, 18};
  FlowingGridView grid;
  Gtk::Box moreRow{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Button moreButton;
  Platform::TaskGroup loads;
  std::optional<Platform::TaskHandle> currentLoad;
  sigc::connection subscriptionsChanged, favoritesChanged;

  Parts(NativePageView& view, Pages::NativePageRoute route, Library::FavoritesStore& f,
        Library::ChannelSubscriptionStore& s, Actions a, NativePageModel::Dependencies deps, Pages::ImageCacheStore& i)
      : self(view),
        model(std::move(route), std::move(deps)),
        favorites(f),
        subscriptions(s),
        actions(std::move(a)),
        images(i) {}

  void navigate(const std::optional<std::string>& address) {
    if (address && actions.navigate) actions.navigate(*address);
  }

  void build() {
    self.add_css_class("lumet-canvas");
    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller.set_vexpand(true);
    scroller.set_hexpand(true);
    scroller.set_child(content);
    self.append(scroller);
    content.set_margin_start(28);
    content.set_margin_end(28);
    content.set_margin_top(28);
    content.set_margin_bottom(20);
    content.append(header);
    content.append(status);
    content.append(section);
    content.append(stateBox);
    stateBox.set_vexpand(true);
    stateBox.set_valign(Gtk::Align::CENTER);

    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      ++built;
      item->set_child(*Gtk::make_managed<Card>(
          images, [this](const std::string& a) { navigate(a); }, actions.videoMenus));
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      const auto index = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
      auto* card = dynamic_cast<Card*>(item->get_child());
      if (!index || !card) return;
      const std::size_t at = std::stoul(index->get_string());
      if (at < cards.size()) card->fill(cards[at], serviceReady);
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      if (auto* card = dynamic_cast<Card*>(item->get_child())) card->clearMenu();
    });
    grid.set_model(Gtk::NoSelection::create(items));
    grid.set_factory(factory);
    grid.set_min_columns(1);
    grid.set_max_columns(12);
    grid.add_css_class("native-grid");
    grid.set_valign(Gtk::Align::START);
    content.append(grid);

    moreButton.set_child(*Gtk::make_managed<Gtk::Label>(tr("加载更多")));
    styleLumetButton(moreButton, LumetButtonVariant::secondary, true);
    moreButton.set_halign(Gtk::Align::CENTER);
    moreButton.set_hexpand(true);
    moreButton.signal_clicked().connect([this] { loadMore(); });
    moreRow.append(moreButton);
    content.append(moreRow);

    model.changed.connect([this] { render(); });
    subscriptionsChanged = subscriptions.changed.connect([this] { render(); });
    favoritesChanged = favorites.changed.connect([this] { render(); });
    render();
  }

  void loadMore() {
    if (model.route().search()) {
      model.loadMoreSearchResults();
    } else {
      loads.spawn([this](std::shared_ptr<Platform::Cancellation> c) { return model.loadMoreChannelVideos(c); });
    }
  }

  static void clear(Gtk::Box& box) {
    while (Gtk::Widget* child = box.get_first_child()) box.remove(*child);
  }

  void setCards(std::vector<CardData> next) {
    const std::size_t old = cards.size();
    const bool sameStart = next.size() >= old && std::equal(cards.begin(), cards.end(), next.begin());
    cards = std::move(next);
    if (sameStart) {
      // Appended cards keep the ones already drawn.
      std::vector<Glib::ustring> added;
      for (std::size_t i = old; i < cards.size(); ++i) added.push_back(std::to_string(i));
      if (!added.empty()) items->splice(old, 0, added);
      return;
    }
    std::vector<Glib::ustring> all;
    for (std::size_t i = 0; i < cards.size(); ++i) all.push_back(std::to_string(i));
    items->splice(0, items->get_n_items(), all);
  }

  void showState(const std::string& icon, const std::string& title, const std::optional<std::string>& detail,
                 bool failure) {
    clear(stateBox);
    stateBox.set_visible(true);
    auto* mark = Gtk::make_managed<LumetIcon>(icon, 22);
    mark->add_css_class("lumet-subtle");
    mark->set_halign(Gtk::Align::CENTER);
    stateBox.append(*mark);
    auto& t = label(stateBox, title, {"lumet-title"});
    t.set_halign(Gtk::Align::CENTER);
    if (detail) {
      auto& d = label(stateBox, *detail, {"lumet-subtle"}, 0);
      d.set_halign(Gtk::Align::CENTER);
      d.set_justify(Gtk::Justification::CENTER);
      d.set_wrap(true);
    }
    if (!failure) return;
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_halign(Gtk::Align::CENTER);
    auto* retry = Gtk::make_managed<Gtk::Button>(tr("重试"));
    styleLumetButton(*retry, LumetButtonVariant::secondary, true);
    retry->signal_clicked().connect([this] { model.retry(serviceReady); });
    auto* restart = Gtk::make_managed<Gtk::Button>(tr("重启本地服务"));
    styleLumetButton(*restart, LumetButtonVariant::secondary, true);
    restart->signal_clicked().connect([this] {
      if (actions.restartServices) actions.restartServices();
    });
    restart->set_sensitive(static_cast<bool>(actions.restartServices));
    row->append(*retry);
    row->append(*restart);
    stateBox.append(*row);
  }

  void sectionRow(std::size_t count) {
    clear(section);
    section.set_visible(true);
    label(section, tr("视频"), {"native-section-title"}).set_hexpand(true);
    label(section, tr(std::to_string(count) + " 个视频"), {"lumet-caption"});
  }

  void searchHeader() {
    const Pages::SearchPageRoute& route = *model.route().search();
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    texts->set_hexpand(true);
    label(*texts, tr("搜索结果"), {"native-page-title"});
    label(*texts, "\u201C" + route.query + "\u201D", {"lumet-subtle"});
    row->append(*texts);
    auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    picker->add_css_class("native-filter");
    picker->set_valign(Gtk::Align::CENTER);
    const std::vector<std::pair<std::optional<Pages::SearchResultKind>, const char*>> choices{
        {std::nullopt, "全部"},
        {Pages::SearchResultKind::video, "视频"},
        {Pages::SearchResultKind::channel, "频道"},
        {Pages::SearchResultKind::playlist, "播放列表"}};
    for (const auto& [kind, title] : choices) {
      auto* button = Gtk::make_managed<Gtk::Button>(tr(title));
      const bool selected = model.searchFilter() == kind;
      styleLumetButton(*button, selected ? LumetButtonVariant::secondary : LumetButtonVariant::ghost, true, 12);
      if (selected) button->add_css_class("selected");
      button->signal_clicked().connect([this, kind = kind] {
        // Drawn after the press has been handled: the button goes away with the header.
        Glib::signal_idle().connect_once([this, kind] { model.setSearchFilter(kind); });
      });
      picker->append(*button);
    }
    row->append(*picker);
    header.append(*row);
  }

  void channelHeader(const Pages::NativeChannel& channel) {
    // The banner: as wide as offered and a sixth of that high, at most 220.
    auto* banner = Gtk::make_managed<FramedImage>(images, "video-camera", 0, 6.0, 220);
    std::optional<std::string> bannerURL;
    if (channel.authorBanners && !channel.authorBanners->empty())
      if (auto url = VideoAPI::imageURL(channel.authorBanners->front().url)) bannerURL = url->string();
    banner->load(bannerURL, true);
    header.append(*banner);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 18);
    auto* avatar = Gtk::make_managed<FramedImage>(images, "user", 88, 1.0, 88, "native-avatar");
    avatar->set_halign(Gtk::Align::START);
    avatar->set_valign(Gtk::Align::START);
    std::optional<std::string> avatarURL;
    if (channel.authorThumbnails && !channel.authorThumbnails->empty())
      if (auto url = VideoAPI::imageURL(channel.authorThumbnails->back().url)) avatarURL = url->string();
    avatar->load(avatarURL, true);
    row->append(*avatar);
    auto* info = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    info->set_hexpand(true);
    auto* nameRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    label(*nameRow, channel.author, {"native-page-title"});
    if (channel.authorVerified.value_or(false)) {
      auto* check = Gtk::make_managed<LumetIcon>("check-circle", 16);
      check->add_css_class("lumet-subtle");
      nameRow->append(*check);
    }
    info->append(*nameRow);
    auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    const AppLanguage language = currentAppLanguage();
    if (channel.subCount)
      label(*counts, tr(Pages::groupedNumber(*channel.subCount, language) + " 位订阅者"), {"lumet-caption"});
    if (const auto views = Pages::channelViewsText(channel.totalViews, language))
      label(*counts, *views, {"lumet-caption"});
    info->append(*counts);
    if (channel.description && !channel.description->empty()) {
      auto& d = label(*info, asOneParagraph(*channel.description), {}, 4);
      d.set_selectable(true);
    }
    row->append(*info);
    const bool subscribed = subscriptions.contains(channel.authorId);
    auto* subscribe = Gtk::make_managed<Gtk::Button>();
    subscribe->set_child(
        *Gtk::make_managed<LumetLabel>(tr(subscribed ? "已订阅" : "订阅"), subscribed ? "check" : "bell"));
    styleLumetButton(*subscribe, subscribed ? LumetButtonVariant::secondary : LumetButtonVariant::primary, true);
    subscribe->set_valign(Gtk::Align::START);
    subscribe->set_sensitive(subscriptions.isLoaded());
    subscribe->set_tooltip_text(tr(subscribed ? "取消订阅" : "订阅并保存到本机"));
    subscribe->signal_clicked().connect([this, channel] {
      Library::ChannelToSubscribe target{channel.authorId, channel.author, {}};
      if (channel.authorThumbnails)
        for (const auto& image : *channel.authorThumbnails) target.authorThumbnailURLs.push_back(image.url);
      Glib::signal_idle().connect_once([this, target] { subscriptions.toggle(target); });
    });
    row->append(*subscribe);
    header.append(*row);
  }

  void playlistHeader(const Pages::PlaylistImport& playlist, const Pages::PlaylistImportRoute& route) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 24);
    auto* cover = Gtk::make_managed<FramedImage>(images, "play", 300, 16.0 / 9.0, 169);
    cover->set_halign(Gtk::Align::START);
    cover->set_valign(Gtk::Align::START);
    std::optional<std::string> coverURL;
    if (!playlist.items.empty())
      if (auto url = VideoAPI::thumbnailURL(playlist.items.front().videoID)) coverURL = url->string();
    cover->load(coverURL, true);
    row->append(*cover);
    auto* info = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    info->set_hexpand(true);
    label(*info, tr("播放列表"), {"lumet-caption"});
    // A long title wraps instead of widening the window.
    Gtk::Label& title = label(*info, playlist.title, {"native-page-title"}, 0);
    title.set_wrap(true);
    title.set_selectable(true);
    if (playlist.author && !playlist.author->empty()) label(*info, *playlist.author, {"native-card-title"});
    auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    if (playlist.videoCount) label(*counts, tr(std::to_string(*playlist.videoCount) + " 个视频"), {"lumet-caption"});
    if (playlist.viewCount)
      label(*counts, tr(Pages::groupedNumber(*playlist.viewCount, currentAppLanguage()) + " 次观看"),
            {"lumet-caption"});
    info->append(*counts);
    if (playlist.description && !playlist.description->empty())
      label(*info, asOneParagraph(*playlist.description), {"lumet-subtle"}, 3);
    auto* save = Gtk::make_managed<Gtk::Button>();
    save->set_child(*Gtk::make_managed<LumetLabel>(tr("保存到本地收藏夹"), "bookmark-simple"));
    styleLumetButton(*save, LumetButtonVariant::primary, true);
    save->set_halign(Gtk::Align::START);
    save->set_sensitive(favorites.isLoaded() && !playlist.videos.empty());
    save->signal_clicked().connect([this, playlist, route] {
      const std::string source =
          std::string(route.kind == Pages::PlaylistKind::mix ? "mix" : "playlist") + ":" + route.id;
      Glib::signal_idle().connect_once([this, source, playlist] {
        if (auto folder = favorites.savePlaylist(source, playlist.title, playlist.videos))
          if (actions.didSavePlaylist) actions.didSavePlaylist(*folder);
      });
    });
    info->append(*save);
    row->append(*info);
    header.append(*row);
  }

  void render() {
    clear(header);
    clear(status);
    clear(section);
    clear(stateBox);
    status.set_visible(false);
    section.set_visible(false);
    stateBox.set_visible(false);
    const Phase phase = model.phase();
    std::vector<CardData> next;
    bool more = false;
    if (phase == Phase::failed) {
      showState("video-camera", tr("页面暂时无法加载"), tr(model.failureMessage()), true);
    } else if (phase == Phase::loading || (phase == Phase::idle && !model.channel())) {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->start();
      stateBox.set_visible(true);
      stateBox.append(*spinner);
      label(stateBox, tr(model.route().channel() ? "正在加载频道" : "正在加载"), {"lumet-subtle"})
          .set_halign(Gtk::Align::CENTER);
    } else if (model.route().search()) {
      searchHeader();
      const AppLanguage language = currentAppLanguage();
      for (const auto& result : model.filteredSearchResults())
        if (auto card = Pages::searchCard(result, language)) next.push_back(std::move(*card));
      if (model.filteredSearchResults().empty())
        showState("magnifying-glass", tr("没有找到结果"), tr("试试更简短或不同的关键词。"), false);
      more = !model.searchFilter() && model.canLoadMore();
    } else if (const auto& channel = model.channel()) {
      channelHeader(*channel);
      if (model.refreshingChannel()) {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->start();
        status.append(*spinner);
        label(status, tr("正在后台刷新…"), {"lumet-caption"});
        status.set_visible(true);
      } else if (model.channelNotice()) {
        label(status, tr(*model.channelNotice()), {"lumet-caption"});
        status.set_visible(true);
      }
      sectionRow(channel->latestVideos.size());
      for (const auto& video : channel->latestVideos)
        next.push_back(Pages::channelVideoCard(video, channel->author, currentAppLanguage()));
      if (channel->latestVideos.empty()) showState("video-camera", tr("暂无视频"), std::nullopt, false);
      more = model.canLoadMore();
      moreButton.set_sensitive(!model.loadingMore() && !model.refreshingChannel() && serviceReady);
    } else if (const auto& playlist = model.playlist()) {
      playlistHeader(*playlist, *model.route().playlist());
      sectionRow(playlist->items.size());
      for (const auto& item : playlist->items)
        next.push_back(Pages::playlistVideoCard(item, *playlist, *model.route().playlist()));
      if (playlist->items.empty()) showState("video-camera", tr("播放列表中没有视频"), std::nullopt, false);
    }
    header.set_visible(header.get_first_child() != nullptr);
    setCards(std::move(next));
    grid.set_visible(!cards.empty());
    moreRow.set_visible(more);
    if (model.route().search()) moreButton.set_sensitive(!model.loadingMore());
    if (model.loadingMore()) {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->start();
      moreButton.set_child(*spinner);
    } else {
      moreButton.set_child(*Gtk::make_managed<Gtk::Label>(tr("加载更多")));
    }
    traceTexts();
  }

  void traceTexts() {
    if (!actions.trace) return;
    std::vector<std::string> texts;
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&header, &status, &stateBox, &moreRow})
      collectShownTexts(*part, texts);
    static constexpr std::array<std::string_view, 4> kPhases{"idle", "loading", "loaded", "failed"};
    std::string line = "native texts " + std::string(kPhases.at(static_cast<std::size_t>(model.phase()))) + ":";
    for (std::size_t i = 0; i < texts.size(); ++i) line += (i == 0 ? " " : " | ") + texts[i];
    actions.trace(line);
  }
};

NativePageView::NativePageView(Pages::NativePageRoute route, Library::FavoritesStore& favorites,
                               Library::ChannelSubscriptionStore& subscriptions, Actions actions,
                               NativePageModel::Dependencies dependencies, Pages::ImageCacheStore* images)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18),
      parts_(std::make_unique<Parts>(*this, std::move(route), favorites, subscriptions, std::move(actions),
                                     std::move(dependencies), images ? *images : Pages::ImageCacheStore::shared())) {
  parts_->build();
}

NativePageView::~NativePageView() {
  parts_->subscriptionsChanged.disconnect();
  parts_->favoritesChanged.disconnect();
}

void NativePageView::setServiceReady(bool ready) {
  Parts& p = *parts_;
  if (p.currentLoad && p.serviceReady == ready) return;
  if (p.currentLoad) p.currentLoad->cancel();
  p.serviceReady = ready;
  p.currentLoad =
      p.loads.spawn([&p, ready](std::shared_ptr<Platform::Cancellation> c) { return p.model.load(ready, c); });
  p.render();
}

NativePageModel& NativePageView::model() { return parts_->model; }

std::size_t NativePageView::builtCardCount() const { return parts_->built; }

// The subscribed channels of the home page.
struct SubscribedChannelsSection::Parts {
  Parts(SubscribedChannelsSection& s, Library::ChannelSubscriptionStore& c, std::function<void(const std::string&)> o,
        Pages::ImageCacheStore& i)
      : self(s), store(c), open(std::move(o)), images(i) {}
  SubscribedChannelsSection& self;
  Library::ChannelSubscriptionStore& store;
  std::function<void(const std::string&)> open;
  Pages::ImageCacheStore& images;
  bool available = false;
  bool expanded = false;
  double width = 0;
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box body{Gtk::Orientation::VERTICAL, 0};
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  FlowingGridView grid;
  sigc::connection changed;

  void build() {
    self.set_spacing(18);
    self.set_margin_bottom(28);
    self.append(header);
    self.append(body);
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      auto* tile = Gtk::make_managed<Gtk::Button>();
      tile->add_css_class("native-card");
      tile->set_has_frame(false);
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
      auto* avatar = Gtk::make_managed<RemoteImage>(images, "user", 16, "native-avatar");
      avatar->set_size_request(72, 72);
      avatar->set_halign(Gtk::Align::CENTER);
      box->append(*avatar);
      auto* name = Gtk::make_managed<Gtk::Label>();
      name->add_css_class("native-card-title");
      name->set_wrap(true);
      name->set_lines(2);
      name->set_ellipsize(Pango::EllipsizeMode::END);
      name->set_justify(Gtk::Justification::CENTER);
      name->set_size_request(96, 32);
      name->set_valign(Gtk::Align::START);
      box->append(*name);
      tile->set_child(*box);
      item->set_child(*tile);
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      const auto id = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
      auto* tile = dynamic_cast<Gtk::Button*>(item->get_child());
      if (!id || !tile) return;
      const auto& channels = store.channels();
      const auto found =
          std::find_if(channels.begin(), channels.end(), [&](const auto& c) { return c.id == id->get_string().raw(); });
      if (found == channels.end()) return;
      auto* box = dynamic_cast<Gtk::Box*>(tile->get_child());
      auto* avatar = dynamic_cast<RemoteImage*>(box->get_first_child());
      auto* name = dynamic_cast<Gtk::Label*>(avatar->get_next_sibling());
      std::optional<std::string> url;
      if (auto u = VideoAPI::imageURL(found->avatarSource)) url = u->string();
      avatar->load(url, available);
      name->set_text(found->name);
      tile->set_tooltip_text(found->name);
      const std::string channelID = found->id;
      // One handler per bind: the tile is reused for other channels.
      auto* holder = static_cast<sigc::connection*>(tile->get_data("native-open"));
      if (holder)
        holder->disconnect();
      else
        tile->set_data("native-open", holder = new sigc::connection,
                       [](void* p) { delete static_cast<sigc::connection*>(p); });
      *holder = tile->signal_clicked().connect([this, channelID] {
        if (auto address = Pages::channelAddress(channelID)) open(*address);
      });
    });
    grid.set_model(Gtk::NoSelection::create(items));
    grid.set_factory(factory);
    grid.set_min_columns(1);
    grid.set_max_columns(20);
    grid.add_css_class("native-grid");
    changed = store.changed.connect([this] { render(); });
    render();
  }

  void render() {
    while (Gtk::Widget* c = header.get_first_child()) header.remove(*c);
    while (Gtk::Widget* c = body.get_first_child()) body.remove(*c);
    label(header, tr("订阅的频道"), {"native-section-heading"}).set_hexpand(true);
    const auto& channels = store.channels();
    const int limit = Pages::homeGridCollapsedLimit(width, 96, 18);
    const bool canExpand = static_cast<std::size_t>(limit) < channels.size();
    if (!channels.empty()) {
      const std::string count = tr(std::to_string(channels.size()) + " 个频道");
      if (canExpand) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_child(*Gtk::make_managed<LumetLabel>(count, expanded ? "caret-up" : "caret-down"));
        styleLumetButton(*button, LumetButtonVariant::ghost, true, 6);
        button->set_tooltip_text(tr(expanded ? "收起" : "展开"));
        button->signal_clicked().connect([this] {
          Glib::signal_idle().connect_once([this] {
            expanded = !expanded;
            render();
          });
        });
        header.append(*button);
      } else {
        label(header, count, {"lumet-caption"});
      }
    }
    if (!store.isLoaded()) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      row->set_halign(Gtk::Align::CENTER);
      row->set_size_request(-1, 88);
      label(*row, tr("本地订阅暂时无法读取"), {"lumet-subtle"}).set_valign(Gtk::Align::CENTER);
      auto* reload = Gtk::make_managed<Gtk::Button>(tr("重新读取"));
      reload->set_valign(Gtk::Align::CENTER);
      reload->signal_clicked().connect([this] { Glib::signal_idle().connect_once([this] { store.reload(); }); });
      row->append(*reload);
      body.append(*row);
      return;
    }
    if (channels.empty()) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
      row->set_halign(Gtk::Align::CENTER);
      row->set_size_request(-1, 88);
      row->add_css_class("lumet-subtle");
      auto* bell = Gtk::make_managed<LumetIcon>("bell", 19);
      bell->set_valign(Gtk::Align::CENTER);
      row->append(*bell);
      label(*row, tr("订阅频道后会显示在这里"), {}).set_valign(Gtk::Align::CENTER);
      body.append(*row);
      return;
    }
    std::vector<Glib::ustring> shown;
    for (const auto& channel : channels) {
      if (!expanded && shown.size() >= static_cast<std::size_t>(limit)) break;
      shown.push_back(channel.id);
    }
    items->splice(0, items->get_n_items(), shown);
    // At most as many columns as the collapsed limit counts in a row, so that it shows two
    // rows; fewer where the tiles are wider than the limit reckons, so the grid never runs past
    // the width it was given (the header's count stays in view).
    grid.set_min_columns(1);
    grid.set_max_columns(static_cast<guint>(limit / 2));
    body.append(grid);
  }
};

SubscribedChannelsSection::SubscribedChannelsSection(Library::ChannelSubscriptionStore& subscriptions,
                                                     std::function<void(const std::string&)> open,
                                                     Pages::ImageCacheStore* images)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18),
      parts_(std::make_unique<Parts>(*this, subscriptions, std::move(open),
                                     images ? *images : Pages::ImageCacheStore::shared())) {
  parts_->build();
}

SubscribedChannelsSection::~SubscribedChannelsSection() { parts_->changed.disconnect(); }

void SubscribedChannelsSection::setAvailable(bool available) {
  Parts& p = *parts_;
  if (p.available == available) return;
  p.available = available;
  // The tiles load their avatars again, bound anew to the same channels: the section keeps its
  // rows and its height.
  std::vector<Glib::ustring> shown;
  for (guint i = 0; i < p.items->get_n_items(); ++i) shown.push_back(p.items->get_string(i));
  p.items->splice(0, p.items->get_n_items(), shown);
}

void SubscribedChannelsSection::setAvailableWidth(double width) {
  parts_->width = std::max(width - 64, 0.0);
  parts_->render();
}

NativePageViewCache::NativePageViewCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  set_transition_type(Gtk::StackTransitionType::NONE);
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  languageChanged_ = NoticeCenter::defaultCenter().appLanguageDidChange.observe([this] { dropHidden(); });
}

NativePageViewCache::~NativePageViewCache() {
  languageChanged_.disconnect();
  for (auto& kept : views_) remove(*kept.second);
}

NativePageView& NativePageViewCache::show(const Pages::NativePageRoute& route,
                                          const std::function<std::unique_ptr<NativePageView>()>& make) {
  const std::string key = route.id();
  auto found = std::find_if(views_.begin(), views_.end(), [&](const auto& kept) { return kept.first == key; });
  if (found != views_.end()) {
    views_.splice(views_.begin(), views_, found);
  } else {
    views_.emplace_front(key, make());
    add(*views_.front().second);
  }
  NativePageView& shown = *views_.front().second;
  set_visible_child(shown);
  // The page shown is the one opened last, so it is never the one dropped.
  while (views_.size() > capacity_) {
    remove(*views_.back().second);
    views_.pop_back();
  }
  return shown;
}

void NativePageViewCache::drop(const Pages::NativePageRoute& route) {
  const std::string key = route.id();
  views_.remove_if([&](auto& kept) {
    if (kept.first != key) return false;
    remove(*kept.second);
    return true;
  });
}

void NativePageViewCache::dropHidden() {
  Gtk::Widget* shown = get_visible_child();
  views_.remove_if([&](auto& kept) {
    if (kept.second.get() == shown) return false;
    remove(*kept.second);
    return true;
  });
}

}  // namespace Nimbrel::Views
