#pragma once
// One card of a native page's grid (a video, a channel or a playlist), filled again for
// whichever item the grid binds it to. A click opens the card's address, or the channel's on
// the author line; a video card carries the video menu when the page has menus.
#include "app/pages/native_page_layout.hpp"
#include "app/views/remote_image.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>

namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

class VideoContextMenu;
struct VideoMenuServices;

class NativePageCard : public Gtk::Box {
 public:
  NativePageCard(Pages::ImageCacheStore& images, const VideoMenuServices* menus);
  ~NativePageCard() override;

  void fill(const Pages::CardData& data, bool allowsNetwork);
  void clearMenu();
  // The card or its author line was pressed, or the menu's play chosen: the address to open.
  sigc::signal<void(const std::string&)>& signal_navigate() { return navigate_; }

 private:
  static std::optional<std::string> urlOf(const std::optional<Platform::Url>& url);
  static void setOptional(Gtk::Label& l, const std::optional<std::string>& text);
  void show(bool thumbnail, bool avatar);

  sigc::signal<void(const std::string&)> navigate_;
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

}  // namespace Nimbrel::Views
