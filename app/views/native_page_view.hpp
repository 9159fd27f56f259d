#pragma once
// The application's own search, channel and playlist pages, drawn from the local server's
// JSON through a NativePageModel: cards in lazy grids (only the cards in view are built),
// headers with the subscribe and save buttons, the kind filter, load-more, and the loading
// and failure states. Addresses the page opens are emitted by signal_navigate(); the main
// window hosts one view per route and hands it the readiness of the local services.
//
//   NativePageView page(*route, favorites, subscriptions, {});
//   page.signal_navigate().connect(open);
//   page.setServiceReady(true);
#include "app/pages/native_page_model.hpp"

#include <gtkmm/box.h>

#include <functional>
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
                 Pages::NativePageModel::Dependencies dependencies, Pages::ImageCacheStore& images);
  ~NativePageView() override;

  // An absolute local-server address the page opens, as the window's next page.
  sigc::signal<void(const std::string&)>& signal_navigate();
  // The id of the folder a playlist was saved into.
  sigc::signal<void(const std::string&)>& signal_playlist_saved();

  // Loads the page for this readiness, cancelling the load started for the last one.
  void setServiceReady(bool ready);
  Pages::NativePageModel& model();
  // How many cards the grid has built so far (the rest of a long list is not built).
  std::size_t builtCardCount() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace Nimbrel::Views
