/*
 * Draws a native search, channel or playlist page as one scrolling column and redraws it whenever
 * its model or either store reports a change. setServiceReady starts the load; the model's changes
 * then call render, which empties the upper boxes, rebuilds them for the current phase and route,
 * and gathers the cards. setCards passes those on to the grid through a list of index strings,
 * which the factory's bind step turns back into entries of cards. The filter, subscribe and save
 * buttons act from an idle callback, because the redraw they can cause destroys them.
 */
#include "app/views/native_page_view.hpp"

#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/flowing_grid_view.hpp"
#include "app/views/framed_image.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_label.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/native_label.hpp"
#include "app/views/native_page_card.hpp"
#include "app/views/remote_image.hpp"
#include "app/views/skeleton_view.hpp"
#include "app/views/stacking_row.hpp"
#include "app/views/video_context_menu.hpp"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/gridview.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

namespace Nimbrel::Views {

using Pages::CardData;
using Pages::NativePageModel;
using Phase = NativePageModel::Phase;

namespace {

// The narrowest the playlist header's texts get beside its cover before they move below it.
constexpr int kPlaylistTextsWidth = 260;

std::string tr(std::string_view text) { return L10n::t(text); }

// A description cut after `lines` lines in all: its line breaks become breaks inside one
// paragraph, since a label counts its line limit per paragraph.
std::string asOneParagraph(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The \r of a \r\n pair is dropped and its \n makes the break, so "a\r\nb" gets one break, not
    // two. A lone \r or \n makes one each, and an empty line between paragraphs stays as two
    // breaks in a row.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      // U+2028 is Unicode's line separator: Pango breaks the line there without starting a new
      // paragraph.
      out += "\u2028";
    } else {
      out += text[i];
    }
  }
  return out;
}

// The texts of the labels in `widget` that show, in the order they are laid out.
void collectShownTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
  // Hidden widgets are left out with everything inside them, even children whose own visible flag
  // is set.
  if (!widget.get_visible()) return;
  if (auto* shown = dynamic_cast<Gtk::Label*>(&widget); shown && !shown->get_text().empty())
    out.push_back(shown->get_text());
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    collectShownTexts(*child, out);
}

// A channel page's outline while it loads: the banner, the header row, the section row and
// eight cards.
Gtk::Widget& channelPageSkeleton() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
  column->set_hexpand(true);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
  // The banner's 6.0 and 220 and the avatar's 88 are the figures channelHeader gives its
  // FramedImages, so changes there belong here too.
  top->append(SkeletonBlock::filling(6.0, 220, 10));
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 18);
  header->append(*Gtk::make_managed<SkeletonBlock>(88, 88, 44));
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 9);
  texts->set_hexpand(true);
  for (const auto& [width, height, radius] : {std::tuple{220, 26, 5}, {180, 11, 4}, {-1, 12, 4}, {320, 12, 4}})
    texts->append(*Gtk::make_managed<SkeletonBlock>(width, height, radius));
  header->append(*texts);
  auto& button = *Gtk::make_managed<SkeletonBlock>(88, 36, 10);
  button.set_valign(Gtk::Align::START);
  header->append(button);
  top->append(*header);
  column->append(*top);
  auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto& title = *Gtk::make_managed<SkeletonBlock>(52, 20, 5);
  title.set_hexpand(true);
  title.set_valign(Gtk::Align::CENTER);
  section->append(title);
  auto& count = *Gtk::make_managed<SkeletonBlock>(112, 11, 4);
  count.set_valign(Gtk::Align::CENTER);
  section->append(count);
  column->append(*section);
  auto* grid = Gtk::make_managed<Gtk::FlowBox>();
  grid->add_css_class("skeleton-grid");
  grid->set_selection_mode(Gtk::SelectionMode::NONE);
  grid->set_homogeneous(true);
  grid->set_column_spacing(18);
  grid->set_row_spacing(22);
  // From one column up to twelve, the same bounds as the real grid set up in build.
  grid->set_min_children_per_line(1);
  grid->set_max_children_per_line(12);
  grid->set_valign(Gtk::Align::START);
  for (int card = 0; card < 8; ++card) {
    auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    cell->set_margin(10);
    cell->set_size_request(200, -1);
    cell->append(SkeletonBlock::filling(16.0 / 9.0, 0, 8));
    cell->append(*Gtk::make_managed<SkeletonBlock>(-1, 14, 4));
    cell->append(*Gtk::make_managed<SkeletonBlock>(card % 3 == 0 ? 126 : 172, 11, 4));
    grid->append(*cell);
    // The FlowBox wraps each cell in a child of its own, which would otherwise take the keyboard
    // focus; nothing in an outline can be used.
    if (Gtk::Widget* child = grid->get_child_at_index(card)) child->set_focusable(false);
  }
  column->append(*grid);
  return *Gtk::make_managed<SkeletonGroup>(*column, tr("正在加载频道"));
}

}  // namespace

// Everything the page holds. The handlers capture a pointer to this object, so it must stay at one
// address; NativePageView keeps it in a unique_ptr. Members are destroyed in reverse order: loads
// before the model its tasks work on, and playlistRow before the header that contains it.
struct NativePageView::Parts {
  NativePageView& self;
  NativePageModel model;
  Library::FavoritesStore& favorites;
  Library::ChannelSubscriptionStore& subscriptions;
  Actions actions;
  sigc::signal<void(const std::string&)> navigated, playlistSaved;
  Pages::ImageCacheStore& images;
  bool serviceReady = false;
  // Counts card widgets created, not items bound: a recycled card is not counted again.
  std::size_t built = 0;

  Gtk::Box header{Gtk::Orientation::VERTICAL, 18};
  Gtk::Box status{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box section{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box stateBox{Gtk::Orientation::VERTICAL, 14};
  // Each string is a decimal index into cards, "0", "1" and so on, so the grid's model carries
  // positions and not the data itself.
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  // What the strings in items point into; the two change together in setCards.
  std::vector<CardData> cards;
  // The whole page scrolls as one: header, state, grid and load-more in one column.
  Gtk::ScrolledWindow scroller;
  Gtk::Box content{Gtk::Orientation::VERTICAL, 18};
  // The playlist header's cover and texts; owned here, since the row unparents its children
  // when it is destroyed.
  std::unique_ptr<StackingRow> playlistRow;
  FlowingGridView grid;
  Gtk::Box moreRow{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Button moreButton;
  Platform::TaskGroup loads;
  // Set by the first setServiceReady and not cleared afterwards, so it also tells whether a load
  // was ever started.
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
    if (address) navigated.emit(*address);
  }

  void build() {
    self.add_css_class("lumet-canvas");
    // With no horizontal scrolling, the content's minimum width becomes the page's, which is why
    // long texts must wrap or be cut.
    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller.set_vexpand(true);
    scroller.set_hexpand(true);
    scroller.set_child(content);
    self.append(scroller);
    content.set_margin_start(28);
    content.set_margin_end(28);
    content.set_margin_top(28);
    content.set_margin_bottom(60);
    content.append(header);
    content.append(status);
    content.append(section);
    content.append(stateBox);
    // Takes the height left over and centres in it, so a message sits in the middle of the free
    // space when the grid is hidden.
    stateBox.set_vexpand(true);
    stateBox.set_valign(Gtk::Align::CENTER);

    auto factory = Gtk::SignalListItemFactory::create();
    // Setup runs for each widget the grid creates, bind each time a widget gets an item. The
    // signal is therefore connected here; connecting it in bind would add a handler at every reuse
    // and open one press several times.
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      ++built;
      auto* card = Gtk::make_managed<NativePageCard>(images, actions.videoMenus);
      card->signal_navigate().connect([this](const std::string& a) { navigate(a); });
      item->set_child(*card);
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
      const auto index = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
      auto* card = dynamic_cast<NativePageCard*>(item->get_child());
      if (!index || !card) return;
      const std::size_t at = std::stoul(index->get_string());
      // The bound is checked because items and cards are separate lists. The card gets the data at
      // this index as of now, so cards has to be updated before items.
      if (at < cards.size()) card->fill(cards[at], serviceReady);
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      // A card waiting for reuse must not offer the menu of the video it last showed.
      if (auto* card = dynamic_cast<NativePageCard*>(item->get_child())) card->clearMenu();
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

    // The model is a member and goes with this object, so its connection is not kept, unlike the
    // two store connections. The stores matter because the subscribe and save buttons depend on
    // whether they are loaded, and the subscribe button also on whether the channel is subscribed.
    model.changed.connect([this] { render(); });
    subscriptionsChanged = subscriptions.changed.connect([this] { render(); });
    favoritesChanged = favorites.changed.connect([this] { render(); });
    render();
  }

  void loadMore() {
    // Only a search goes to the model directly; other pages run in loads, which hands the call its
    // cancellation. Playlists never show the button, since render leaves more false for them.
    if (model.route().search()) {
      model.loadMoreSearchResults();
    } else {
      loads.spawn([this](const std::shared_ptr<Platform::Cancellation>& c) { return model.loadMoreChannelVideos(c); });
    }
  }

  static void clear(Gtk::Box& box) {
    while (Gtk::Widget* child = box.get_first_child()) box.remove(*child);
  }

  void setCards(std::vector<CardData> next) {
    const std::size_t old = cards.size();
    // True when the old cards are an unchanged prefix of the new ones. From [A, B] to [A, B, C]
    // only "2" is spliced in at position 2; the same list again adds nothing; [A] or [X, B]
    // replaces the whole list. The size test comes first, as std::equal with three iterators would
    // read past the end of a shorter next.
    const bool sameStart = next.size() >= old && std::equal(cards.begin(), cards.end(), next.begin());
    // Before either splice, since a splice can make the grid bind cards at once and bind reads
    // this vector.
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
    // The index strings alone would look unchanged, so the old entries are removed and added again
    // to have the grid bind the new data.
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
    auto& t = nativeLabel(stateBox, title, {"lumet-title"});
    t.set_halign(Gtk::Align::CENTER);
    if (detail) {
      // 0 lines means no cut, but also no wrapping from nativeLabel, so set_wrap below has to turn
      // it on.
      auto& d = nativeLabel(stateBox, *detail, {"lumet-subtle"}, 0);
      d.set_halign(Gtk::Align::CENTER);
      d.set_justify(Gtk::Justification::CENTER);
      d.set_wrap(true);
    }
    // Only a failed page gets the two buttons; an empty result ends here.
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
    nativeLabel(section, tr("视频"), {"native-section-title"}).set_hexpand(true);
    nativeLabel(section, tr(std::to_string(count) + " 个视频"), {"lumet-caption"});
  }

  void searchHeader() {
    const Pages::SearchPageRoute& route = *model.route().search();
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    texts->set_hexpand(true);
    nativeLabel(*texts, tr("搜索结果"), {"native-page-title"});
    nativeLabel(*texts, "\u201C" + route.query + "\u201D", {"lumet-subtle"});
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
      // An empty filter stands for all kinds and equals the nullopt of the first choice, so that
      // button is the marked one when no filter is set.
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
    // The banner takes the first image of its list, the avatar below the last of its own. A
    // missing list, an empty one or an address that imageURL gives nothing for all end in an empty
    // optional, and load is still called.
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
    nativeLabel(*nameRow, channel.author, {"native-page-title"});
    if (channel.authorVerified.value_or(false)) {
      auto* check = Gtk::make_managed<LumetIcon>("check-circle", 16);
      check->add_css_class("lumet-subtle");
      nameRow->append(*check);
    }
    info->append(*nameRow);
    auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    const AppLanguage language = currentAppLanguage();
    if (channel.subCount)
      nativeLabel(*counts, tr(Pages::groupedNumber(*channel.subCount, language) + " 位订阅者"), {"lumet-caption"});
    if (const auto views = Pages::channelViewsText(channel.totalViews, language))
      nativeLabel(*counts, *views, {"lumet-caption"});
    info->append(*counts);
    if (channel.description && !channel.description->empty()) {
      // The limit is 4 lines in all, which holds only because asOneParagraph removed the paragraph
      // breaks.
      auto& d = nativeLabel(*info, asOneParagraph(*channel.description), {}, 4);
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
    setAccessibleLabel(*subscribe, tr((subscribed ? "取消订阅 " : "订阅 ") + channel.author));
    // Captures a copy of the channel, since the model may replace its own before the press. The
    // toggle then waits for idle with its own copy of the target: the store's change redraws the
    // header and destroys this button together with its slot.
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
    // 300 wide at 16 to 9 is 168.75 high, so the limit of 169 does not cut in.
    auto* cover = Gtk::make_managed<FramedImage>(images, "play", 300, 16.0 / 9.0, 169);
    cover->set_halign(Gtk::Align::START);
    cover->set_valign(Gtk::Align::START);
    std::optional<std::string> coverURL;
    // The first video's thumbnail serves as the cover; a playlist without items passes an empty
    // address to load.
    if (!playlist.items.empty())
      if (auto url = VideoAPI::thumbnailURL(playlist.items.front().videoID)) coverURL = url->string();
    cover->load(coverURL, true);
    auto* info = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    info->set_hexpand(true);
    nativeLabel(*info, tr("播放列表"), {"lumet-caption"});
    // A long title wraps instead of widening the window.
    Gtk::Label& title = nativeLabel(*info, playlist.title, {"native-page-title"}, 0);
    title.set_wrap(true);
    title.set_selectable(true);
    if (playlist.author && !playlist.author->empty()) nativeLabel(*info, *playlist.author, {"native-card-title"});
    auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    if (playlist.videoCount)
      nativeLabel(*counts, tr(std::to_string(*playlist.videoCount) + " 个视频"), {"lumet-caption"});
    if (playlist.viewCount)
      nativeLabel(*counts, tr(Pages::groupedNumber(*playlist.viewCount, currentAppLanguage()) + " 次观看"),
                  {"lumet-caption"});
    info->append(*counts);
    if (playlist.description && !playlist.description->empty())
      nativeLabel(*info, asOneParagraph(*playlist.description), {"lumet-subtle"}, 3);
    auto* save = Gtk::make_managed<Gtk::Button>();
    save->set_child(*Gtk::make_managed<LumetLabel>(tr("保存到本地收藏夹"), "bookmark-simple"));
    styleLumetButton(*save, LumetButtonVariant::primary, true);
    save->set_halign(Gtk::Align::START);
    // Both are needed: the favorites have loaded, and there are videos to save.
    save->set_sensitive(favorites.isLoaded() && !playlist.videos.empty());
    save->signal_clicked().connect([this, playlist, route] {
      // The kind is part of the key: the id X gives "mix:X" for a mix and "playlist:X" otherwise,
      // so equal ids of both kinds stay apart.
      const std::string source =
          std::string(route.kind == Pages::PlaylistKind::mix ? "mix" : "playlist") + ":" + route.id;
      // Run from idle with copies, because a change in favorites calls render, which destroys the
      // button. playlistSaved is emitted only if savePlaylist returned a folder.
      Glib::signal_idle().connect_once([this, source, playlist] {
        if (auto folder = favorites.savePlaylist(source, playlist.title, playlist.videos)) playlistSaved.emit(*folder);
      });
    });
    info->append(*save);
    // Beside the cover while the texts keep a readable width, below it in a narrow window.
    if (playlistRow && playlistRow->get_parent()) header.remove(*playlistRow);
    // The former row has left the header by this point, through clear or the line above, so
    // replacing the pointer destroys no widget that still has a parent.
    playlistRow = std::make_unique<StackingRow>(*cover, *info, 24, kPlaylistTextsWidth);
    header.append(*playlistRow);
  }

  void render() {
    // The boxes start empty and the optional ones hidden, so each branch below shows only what it
    // fills. The grid is left alone here, as setCards compares the new cards with those it holds.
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
    // Order matters: failure wins over any data still held, and a channel already held is drawn
    // while idle instead of the outline. Search is asked before channel and playlist.
    if (phase == Phase::failed) {
      showState("video-camera", tr("页面暂时无法加载"), tr(model.failureMessage()), true);
    } else if (phase == Phase::loading || (phase == Phase::idle && !model.channel())) {
      renderLoading();
    } else if (model.route().search()) {
      more = renderSearch(next);
    } else if (const auto& channel = model.channel()) {
      more = renderChannel(*channel, next);
    } else if (const auto& playlist = model.playlist()) {
      renderPlaylist(*playlist, next);
    }
    // An empty but visible box would still cost the column's spacing of 18.
    header.set_visible(header.get_first_child() != nullptr);
    // After a failure or while loading, next is empty, which empties the grid too.
    setCards(std::move(next));
    grid.set_visible(!cards.empty());
    renderMoreRow(more);
    traceTexts();
  }

  // A channel's outline; a spinner with what loads for the other pages.
  void renderLoading() {
    if (model.route().channel()) {
      header.append(channelPageSkeleton());
      return;
    }
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    stateBox.set_visible(true);
    stateBox.append(*spinner);
    nativeLabel(stateBox, tr(model.route().search() ? "正在搜索…" : "正在加载播放列表…"), {"lumet-subtle"})
        .set_halign(Gtk::Align::CENTER);
  }

  // The search results' cards into `next`; true when more results can be loaded.
  bool renderSearch(std::vector<CardData>& next) {
    searchHeader();
    const AppLanguage language = currentAppLanguage();
    for (const auto& result : model.filteredSearchResults())
      if (auto card = Pages::searchCard(result, language)) next.push_back(std::move(*card));
    if (model.filteredSearchResults().empty())
      showState("magnifying-glass", tr("没有找到结果"), tr("试试更简短或不同的关键词。"), false);
    // With a filter set the button stays away; it returns with the unfiltered list if the model
    // has more.
    return !model.searchFilter() && model.canLoadMore();
  }

  // The channel's header, refresh status and latest videos' cards into `next`; true when more
  // videos can be loaded.
  bool renderChannel(const Pages::NativeChannel& channel, std::vector<CardData>& next) {
    channelHeader(channel);
    // A running refresh takes the place of the notice; at most one of them shows.
    if (model.refreshingChannel()) {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->start();
      status.append(*spinner);
      nativeLabel(status, tr("正在后台刷新…"), {"lumet-caption"});
      status.set_visible(true);
    } else if (model.channelNotice()) {
      nativeLabel(status, tr(*model.channelNotice()), {"lumet-caption"});
      status.set_visible(true);
    }
    sectionRow(channel.latestVideos.size());
    for (const auto& video : channel.latestVideos)
      next.push_back(Pages::channelVideoCard(video, channel.author, currentAppLanguage()));
    if (channel.latestVideos.empty()) showState("video-camera", tr("暂无视频"), std::nullopt, false);
    // Set here for channels, as renderMoreRow sets it for searches only. Unlike a search, a
    // channel also waits for the refresh to end and for the service.
    moreButton.set_sensitive(!model.loadingMore() && !model.refreshingChannel() && serviceReady);
    return model.canLoadMore();
  }

  void renderPlaylist(const Pages::PlaylistImport& playlist, std::vector<CardData>& next) {
    playlistHeader(playlist, *model.route().playlist());
    sectionRow(playlist.items.size());
    for (const auto& item : playlist.items)
      next.push_back(Pages::playlistVideoCard(item, playlist, *model.route().playlist()));
    if (playlist.items.empty()) showState("video-camera", tr("播放列表中没有视频"), std::nullopt, false);
  }

  // The row of the "load more" button, which spins while more is loading.
  void renderMoreRow(bool more) {
    moreRow.set_visible(more);
    if (model.route().search()) moreButton.set_sensitive(!model.loadingMore());
    // The button itself stays and only its child is replaced, so the click handler from build
    // lasts.
    if (model.loadingMore()) {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->start();
      moreButton.set_child(*spinner);
    } else {
      moreButton.set_child(*Gtk::make_managed<Gtk::Label>(tr("加载更多")));
    }
  }

  void traceTexts() {
    if (!actions.trace) return;
    std::vector<std::string> texts;
    // section and the grid's cards are not walked, so the line leaves their texts out.
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&header, &status, &stateBox, &moreRow})
      collectShownTexts(*part, texts);
    // Indexed by the phase's numeric value, so the names must keep the enum's order; at throws for
    // a value beyond the array. Two texts A and B on a loaded page give "native texts loaded: A |
    // B".
    static constexpr std::array<std::string_view, 4> kPhases{"idle", "loading", "loaded", "failed"};
    std::string line = "native texts " + std::string(kPhases.at(static_cast<std::size_t>(model.phase()))) + ":";
    for (std::size_t i = 0; i < texts.size(); ++i) line += (i == 0 ? " " : " | ") + texts[i];
    actions.trace(line);
  }
};

NativePageView::NativePageView(Pages::NativePageRoute route, Library::FavoritesStore& favorites,
                               Library::ChannelSubscriptionStore& subscriptions, Actions actions,
                               NativePageModel::Dependencies dependencies, Pages::ImageCacheStore& images)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18),
      parts_(std::make_unique<Parts>(*this, std::move(route), favorites, subscriptions, std::move(actions),
                                     std::move(dependencies), images)) {
  parts_->build();
}

sigc::signal<void(const std::string&)>& NativePageView::signal_navigate() { return parts_->navigated; }
sigc::signal<void(const std::string&)>& NativePageView::signal_playlist_saved() { return parts_->playlistSaved; }

NativePageView::~NativePageView() {
  // The stores may outlive the page, and a later change must not call render on a destroyed
  // object.
  parts_->subscriptionsChanged.disconnect();
  parts_->favoritesChanged.disconnect();
}

void NativePageView::setServiceReady(bool ready) {
  Parts& p = *parts_;
  // The first call goes on with either value, because currentLoad is still empty. After that only
  // a change does: false, false, true starts two loads, the second after cancelling the first.
  if (p.currentLoad && p.serviceReady == ready) return;
  if (p.currentLoad) p.currentLoad->cancel();
  p.serviceReady = ready;
  p.currentLoad =
      p.loads.spawn([&p, ready](const std::shared_ptr<Platform::Cancellation>& c) { return p.model.load(ready, c); });
  // serviceReady is not part of the model, so its change needs a draw of its own.
  p.render();
}

NativePageModel& NativePageView::model() { return parts_->model; }

std::size_t NativePageView::builtCardCount() const { return parts_->built; }

}  // namespace Nimbrel::Views
