#pragma once
// The application's own search, channel and playlist pages, drawn from the local server's
// JSON through a NativePageModel: cards in lazy grids (only the cards in view are built),
// headers with the subscribe and save buttons, the kind filter, load-more, and the loading
// and failure states. Addresses the page opens go to `navigate`; the main window hosts one
// view per route and hands it the readiness of the local services.
//
//   NativePageView page(*route, favorites, subscriptions, {.navigate = open});
//   page.setServiceReady(true);
#include "app/pages/native_page_model.hpp"

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace Nimbrel::Library {
class ChannelSubscriptionStore;
class FavoritesStore;
}  // namespace Nimbrel::Library

namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

struct VideoMenuServices;

class NativePageView : public Gtk::Box {
 public:
  struct Actions {
    // An absolute local-server address, opened as the window's next page.
    std::function<void(const std::string&)> navigate;
    // The folder a playlist was saved into.
    std::function<void(const std::string&)> didSavePlaylist;
    // Stops and starts the local services again.
    std::function<void()> restartServices;
    // What the video menus of the channel and playlist cards use; none: no menus.
    const VideoMenuServices* videoMenus = nullptr;
    // Hears one line each time the page draws its state: "native texts <phase>: " (idle,
    // loading, loaded, failed) and the texts of its header, state and load-more button as
    // shown, joined by " | ".
    std::function<void(const std::string&)> trace = {};
  };

  NativePageView(Pages::NativePageRoute route, Library::FavoritesStore& favorites,
                 Library::ChannelSubscriptionStore& subscriptions, Actions actions,
                 Pages::NativePageModel::Dependencies dependencies = Pages::NativePageModel::Dependencies::standard(),
                 Pages::ImageCacheStore* images = nullptr);
  ~NativePageView() override;

  // Loads the page for this readiness, cancelling the load started for the last one.
  void setServiceReady(bool ready);
  Pages::NativePageModel& model();
  // How many cards the grid has built so far (the rest of a long list is not built).
  std::size_t builtCardCount() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The home page's section of subscribed channels: round avatars with names in a lazy grid,
// two rows while collapsed, with a count control that expands it.
class SubscribedChannelsSection : public Gtk::Box {
 public:
  SubscribedChannelsSection(Library::ChannelSubscriptionStore& subscriptions,
                            std::function<void(const std::string& address)> open,
                            Pages::ImageCacheStore* images = nullptr);
  ~SubscribedChannelsSection() override;
  void setAvailable(bool available);
  void setAvailableWidth(double width);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The native pages opened last, kept built (widgets and models) as the hidden pages of a
// stack, so that going back to one shows it as it was left at the next frame instead of building
// its cards again. Keyed by the route; the `capacity` most recently shown pages are kept, the
// others destroyed. A change of the interface language drops the hidden pages (they are built
// again, in the new language, when they are opened).
class NativePageViewCache : public Gtk::Stack {
 public:
  explicit NativePageViewCache(std::size_t capacity = 8);
  ~NativePageViewCache() override;

  // Shows the kept page of `route`, or the one `make` builds (then kept); returns it.
  NativePageView& show(const Pages::NativePageRoute& route,
                       const std::function<std::unique_ptr<NativePageView>()>& make);
  std::size_t size() const { return views_.size(); }
  // Drops every kept page but the one shown.
  void dropHidden();
  // Drops the kept page of `route`, shown or not.
  void drop(const Pages::NativePageRoute& route);

 private:
  std::size_t capacity_;
  // Most recently shown first.
  std::list<std::pair<std::string, std::unique_ptr<NativePageView>>> views_;
  sigc::connection languageChanged_;
};

}  // namespace Nimbrel::Views
