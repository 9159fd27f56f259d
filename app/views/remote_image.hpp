#pragma once
// A picture from the image cache, with a placeholder icon until (and unless) it loads. Shared
// by the native pages' cards and the video detail page.
#include "app/pages/image_cache_store.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/views/lumet_icon.hpp"

#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>

#include <memory>
#include <optional>
#include <string>

namespace Nimbrel::Views {

class RemoteImage : public Gtk::Overlay {
 public:
  RemoteImage(Pages::ImageCacheStore& store, const std::string& icon, int iconSize, const char* shape);
  // Shows the image at `url` (the placeholder while it loads, or for no address).
  void load(const std::optional<std::string>& url, bool allowsNetwork);

 private:
  Platform::Task<void> fetch(std::string url, bool allowsNetwork, std::shared_ptr<Platform::Cancellation> c);
  void show(const std::string& url, const std::string& bytes);

  Pages::ImageCacheStore& store_;
  Gtk::Picture picture_;
  LumetIcon icon_;
  std::optional<std::string> loaded_;
  std::unique_ptr<Platform::TaskGroup> loading_;
};

}  // namespace Nimbrel::Views
