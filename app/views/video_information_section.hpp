#pragma once
// The detail page's information about its video: the title with the copy-link button, the
// channel with the save, offline-copy and channel buttons, and the counts over the
// description, which shows three lines until it is expanded. Built for one record; the page
// builds it again for another.
#include "app/player/video_detail_model.hpp"

#include <gtkmm/box.h>

#include <functional>
#include <string>

namespace Gtk {
class Button;
class Label;
}  // namespace Gtk

namespace Nimbrel {
class VideoCacheStatus;
}
namespace Nimbrel::Library {
class FavoritesStore;
}
namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

class LumetIcon;
class VideoCacheButton;

class VideoInformationSection : public Gtk::Box {
 public:
  struct Inputs {
    VideoDetailModel& model;
    Library::FavoritesStore& favorites;
    VideoCacheStatus& cacheStatus;
    Pages::ImageCacheStore& images;
    // A link activated in the description: true when the page handled it.
    std::function<bool(const std::string&)> openLink;
    // Whether the description shows whole; the page keeps it across records.
    bool& descriptionExpanded;
  };

  VideoInformationSection(const VideoMetadata& m, Inputs inputs);

  // The copy button as copied (a check) or not, the folders' and the cache's state.
  void refreshState(bool copied);
  void refreshCopy(bool copied);
  std::string titleText() const;

  // The copy-link button was pressed.
  sigc::signal<void()>& signal_copy_link() { return copyLink_; }
  // The save button was pressed: the folder picker is wanted.
  sigc::signal<void()>& signal_save() { return savePressed_; }
  // The channel was pressed: its local-server address, to open as the window's next page.
  sigc::signal<void(const std::string&)>& signal_navigate() { return navigate_; }

 private:
  Gtk::Box& titleRow(const VideoMetadata& m);
  Gtk::Box& channelRow(const VideoMetadata& m);
  // The save, offline-copy and channel buttons.
  Gtk::Box& actionRow(const std::function<void()>& openChannel);
  // The counts over the description.
  Gtk::Box& descriptionBox(const VideoMetadata& m);
  void refreshDescription();

  Inputs in_;
  sigc::signal<void()> copyLink_, savePressed_;
  sigc::signal<void(const std::string&)> navigate_;
  Gtk::Label* title_ = nullptr;
  Gtk::Button* copy_ = nullptr;
  LumetIcon* copyIcon_ = nullptr;
  Gtk::Button* save_ = nullptr;
  LumetIcon* saveIcon_ = nullptr;
  Gtk::Label* saveText_ = nullptr;
  VideoCacheButton* cache_ = nullptr;
  Gtk::Label* description_ = nullptr;
  Gtk::Button* expand_ = nullptr;
  Gtk::Box* descriptionBox_ = nullptr;
  // Counts or a description to show.
  bool descriptionHasContent_ = false;
};

}  // namespace Nimbrel::Views
