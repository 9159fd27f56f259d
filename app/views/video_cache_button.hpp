#pragma once
// The detail page's offline-copy button: its label follows the video's copy (to store, being
// stored with its progress, stored at a height), and a click opens its pull-down menu of the
// qualities to store and the stored copy's removal.
#include "app/player/video_detail_model.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/views/popover_tie.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popovermenu.h>

#include <optional>
#include <string>
#include <tuple>

namespace Nimbrel {
class VideoCacheStatus;
}

namespace Nimbrel::Views {

class VideoCacheButton : public Gtk::Button {
 public:
  VideoCacheButton(VideoDetailModel& model, VideoCacheStatus& cacheStatus);
  // Shows the copy of `m`'s video as the cache status has it.
  void refresh(const VideoMetadata& m);

 private:
  // The tooltip stays away while the menu is open: it would cover the menu's first option.
  void open();
  void setHelp(const std::string& help);
  void openCacheMenu();

  VideoDetailModel& model_;
  VideoCacheStatus& cacheStatus_;
  Gtk::Box& label_;
  Gtk::PopoverMenu menu_;
  std::string help_;
  std::optional<std::tuple<DetailSections::CacheControl, std::optional<std::int64_t>, std::optional<double>>> shown_;
  PopoverTie tie_{*this, menu_};
};

}  // namespace Nimbrel::Views
