#pragma once
#include "app/pages/image_cache_store.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/views/framed_image.hpp"
#include "app/views/video_context_menu.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <string>

namespace Nimbrel::Views {

// One recommendation: thumbnail with its duration, title, channel and views; opens the video
// on a click and carries the video menu.
class RecommendationRow : public Gtk::Button {
 public:
  RecommendationRow(Pages::ImageCacheStore& images, VideoMenuServices menu, const RecommendedVideo& video,
                    std::function<void(const std::string&)> navigate);
  VideoContextMenu& menu() { return menu_; }
  const RecommendedVideo& video() const { return video_; }

 private:
  RecommendedVideo video_;
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Overlay thumbnailBox_;
  FramedImage thumbnail_;
  Gtk::Label badge_;
  Gtk::Box texts_{Gtk::Orientation::VERTICAL, 5};
  Gtk::Label title_, author_, views_;
  VideoContextMenu menu_;
};

}  // namespace Nimbrel::Views
