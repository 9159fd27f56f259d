#pragma once
// The detail page's recommendations: the heading with the autoplay switch over the rows, the
// placeholder while the record is loading, or the word that there are none.
#include "app/player/video_detail_model.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/views/video_context_menu.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

class RecommendationRow;

class UpNextColumn : public Gtk::Box {
 public:
  UpNextColumn(VideoDetailModel& model, Pages::ImageCacheStore& images, VideoMenuServices menus);

  // Shows the model's recommendations; false when what it shows is unchanged.
  bool refresh();
  // The switch as the model has autoplay.
  void syncAutoplay();
  // The heading, the rows and the word that there are none again, in the interface language
  // now.
  void refreshTexts();
  const std::vector<RecommendationRow*>& rows() const { return rows_; }
  bool showsPlaceholder() const;
  // A recommendation was chosen: its local-server address.
  sigc::signal<void(const std::string&)>& signal_navigate() { return navigate_; }

 private:
  VideoDetailModel& model_;
  Pages::ImageCacheStore& images_;
  VideoMenuServices menus_;
  sigc::signal<void(const std::string&)> navigate_;
  Gtk::Box body_{Gtk::Orientation::VERTICAL, 18};
  Gtk::Switch autoplay_;
  Gtk::Label* heading_ = nullptr;
  Gtk::Label* autoplayLabel_ = nullptr;
  std::optional<std::pair<DetailSections::RecommendationsBody, std::vector<RecommendedVideo>>> shown_;
  std::vector<RecommendationRow*> rows_;
};

}  // namespace Nimbrel::Views
