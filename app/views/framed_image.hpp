#pragma once
// A picture of a fixed shape whatever the picture's own size: `width` wide (the width offered
// when 0) and `width` / `aspect` high, at most `maxHeight`. The frame keeps its size with the
// placeholder while the picture is missing.
#include <gtkmm/box.h>

#include <optional>
#include <string>

namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

class RemoteImage;

class FramedImage : public Gtk::Box {
 public:
  // The placeholder icon's size, and the least the frame takes.
  static constexpr int kIconSize = 22;

  FramedImage(Pages::ImageCacheStore& images, const std::string& icon, int width, double aspect, int maxHeight,
              const char* shape = "native-image", int iconSize = kIconSize);
  void load(const std::optional<std::string>& url, bool allowsNetwork);

 private:
  RemoteImage& image_;
};

}  // namespace Nimbrel::Views
