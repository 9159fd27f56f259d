/*
 * Fills a box with a heading, a channel count and a grid of avatar tiles for the channels a
 * subscription store lists, and reports a clicked tile through a callback that gets the channel's
 * page address. A store change, a new width, a text refresh and the expand button all end in
 * render(), which empties the header and body and builds them again. The grid's list model holds
 * only channel ids; a tile looks up the rest in the store when it is bound. A change of
 * availability skips render() and only makes the tiles bind again.
 */
#include "app/views/subscribed_channels_section.hpp"

#include "app/library/channel_subscription_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/flowing_grid_view.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/native_label.hpp"
#include "app/views/remote_image.hpp"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include <algorithm>

namespace Nimbrel::Views {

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
  // Width left for the tiles after setAvailableWidth() takes off its allowance; 0 until the first
  // call.
  double width = 0;
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box body{Gtk::Orientation::VERTICAL, 0};
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  FlowingGridView grid;
  // The handler captures this struct, so the section's destructor cuts the connection.
  sigc::connection changed;

  void build() {
    self.set_spacing(18);
    self.set_margin_bottom(28);
    self.append(header);
    self.append(body);
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect(sigc::mem_fun(*this, &Parts::setUpTile));
    factory->signal_bind().connect(sigc::mem_fun(*this, &Parts::bindTile));
    grid.set_model(Gtk::NoSelection::create(items));
    grid.set_factory(factory);
    grid.set_min_columns(1);
    grid.set_max_columns(20);
    grid.add_css_class("native-grid");
    changed = store.changed.connect([this] { render(); });
    render();
  }

  // A tile: the channel's avatar over its name.
  void setUpTile(const Glib::RefPtr<Gtk::ListItem>& item) {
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
  }

  // Relies on the nesting setUpTile() made: the button holds a box whose first child is the avatar
  // and whose next child is the name. The item carries only an id, so the channel is searched for
  // in the store; an id that is no longer listed leaves the tile as it is.
  void bindTile(const Glib::RefPtr<Gtk::ListItem>& item) {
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
    // A copy, because the click comes later, when the store's list may have changed under the
    // iterator.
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
  }

  // Removing the children drops the managed labels, rows and buttons, while the grid is a member
  // and can be put back in the body.
  void render() {
    while (Gtk::Widget* c = header.get_first_child()) header.remove(*c);
    while (Gtk::Widget* c = body.get_first_child()) body.remove(*c);
    nativeLabel(header, L10n::t("订阅的频道"), {"native-section-heading"}).set_hexpand(true);
    const auto& channels = store.channels();
    // The limit is the number of tiles shown while collapsed. With a limit of 12 and 30 channels,
    // the header offers expansion, the list takes 12 ids and the grid gets at most 12 / 2 = 6
    // columns, hence two rows.
    const int limit = Pages::homeGridCollapsedLimit(width, 96, 18);
    const bool canExpand = static_cast<std::size_t>(limit) < channels.size();
    if (!channels.empty()) renderCount(channels.size(), canExpand);
    // Tested before the empty case, so a store that is not loaded offers a reload instead of
    // claiming there are no subscriptions.
    if (!store.isLoaded()) {
      renderUnreadable();
      return;
    }
    if (channels.empty()) {
      renderEmpty();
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

  // The header's count of channels, a button that expands or collapses the grid when it holds
  // more than fit.
  void renderCount(std::size_t channels, bool canExpand) {
    const std::string count = L10n::t(std::to_string(channels) + " 个频道");
    if (!canExpand) {
      nativeLabel(header, count, {"lumet-caption"});
      return;
    }
    header.append(expandToggleButton(count, expanded, [this] {
      expanded = !expanded;
      render();
    }));
  }

  void renderUnreadable() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_halign(Gtk::Align::CENTER);
    row->set_size_request(-1, 88);
    nativeLabel(*row, L10n::t("本地订阅暂时无法读取"), {"lumet-subtle"}).set_valign(Gtk::Align::CENTER);
    auto* reload = Gtk::make_managed<Gtk::Button>(L10n::t("重新读取"));
    reload->set_valign(Gtk::Align::CENTER);
    // Put off until idle because a change signalled by the reload runs render(), which removes
    // this very button while its click would still be being handled.
    reload->signal_clicked().connect([this] { Glib::signal_idle().connect_once([this] { store.reload(); }); });
    row->append(*reload);
    body.append(*row);
  }

  void renderEmpty() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_halign(Gtk::Align::CENTER);
    row->set_size_request(-1, 88);
    row->add_css_class("lumet-subtle");
    auto* bell = Gtk::make_managed<LumetIcon>("bell", 19);
    bell->set_valign(Gtk::Align::CENTER);
    row->append(*bell);
    nativeLabel(*row, L10n::t("订阅频道后会显示在这里"), {}).set_valign(Gtk::Align::CENTER);
    body.append(*row);
  }
};

SubscribedChannelsSection::SubscribedChannelsSection(Library::ChannelSubscriptionStore& subscriptions,
                                                     std::function<void(const std::string&)> open,
                                                     Pages::ImageCacheStore& images)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18),
      parts_(std::make_unique<Parts>(*this, subscriptions, std::move(open), images)) {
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
  // Swapping the ids for themselves counts as removal and insertion for the list model, which is
  // what makes the grid bind its tiles again and bindTile() pass on the new flag.
  p.items->splice(0, p.items->get_n_items(), shown);
}

// Texts are looked up during render(), so drawing again is enough to switch the language.
void SubscribedChannelsSection::refreshTexts() { parts_->render(); }

void SubscribedChannelsSection::setAvailableWidth(double width) {
  // 1000 becomes 936, and a width below 64 becomes 0 rather than negative.
  parts_->width = std::max(width - 64, 0.0);
  parts_->render();
}

}  // namespace Nimbrel::Views
