#pragma once
// The native page of one video: the player (the model's player web view, placed over the page
// and moved with its scroll offset, under the status panel while it loads or fails), the
// video's information with copy-link, channel, folders and offline-copy controls and the
// description, the comments in a lazy list (only the rows in view are built), and the
// recommendations beside the details on a wide page or below them on a narrow one. Times in
// the description and comments seek the player; picture in picture plays in a window of its
// own. The main window hosts one view per detail model:
//
//   auto* page = Gtk::make_managed<Views::VideoDetailView>(Views::VideoDetailView::Inputs{
//       model, favorites, videoCache, cacheStatus, playerWidget(model.player()), fetchMetadata, images});
//   page->signal_navigate().connect(open);
#include "app/player/picture_in_picture.hpp"
#include "app/player/video_detail_model.hpp"

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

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

class VideoDetailView : public Gtk::Box {
 public:
  struct Inputs {
    VideoDetailModel& model;
    Library::FavoritesStore& favorites;
    // What the menus' cache actions act on, and what the page shows of the cache.
    DetailVideoCache& videoCache;
    VideoCacheStatus& cacheStatus;
    // The model's player widget; the page places it and never re-parents it.
    GtkWidget* player = nullptr;
    // The video record for the recommendations' cache menus.
    VideoDetailModel::FetchMetadata fetchMetadata;
    // The pictures' cache of the recommendations and the channel.
    Pages::ImageCacheStore& images;
    // The picture-in-picture window; a GStreamer window when not given.
    std::function<std::unique_ptr<PictureInPicturePlayer>()> makePictureInPicture;
    // The local server, whose addresses picture in picture may play.
    std::optional<Platform::Url> serverBase;
  };

  explicit VideoDetailView(Inputs inputs);
  ~VideoDetailView() override;

  // Seeks the player to `seconds` with playback started and scrolls back to the top.
  void jumpToTimestamp(std::int64_t seconds);
  // A link activated in the page's texts: seek links seek; false for any other link.
  bool openLink(const std::string& uri);
  // Copies the public address of the video and shows the confirmation for 1.5 seconds.
  void copyVideoLink();
  // Every text of the page again in the interface language now, where the page stands: the
  // server's publishing text of a record asked for in another language becomes the publishing
  // time in the new language's words.
  void refreshTexts();
  // The keyboard's "save video" and "cache video": the folder picker, the cache dialog.
  void showFavoritePicker();
  // The page has the video's record and the folders to offer: it answers the picker's key.
  bool canShowFavoritePicker() const;
  void showCachePicker();

  // Emitted each time the page has laid itself out for a known size, before that layout is
  // drawn.
  sigc::signal<void()>& signal_laid_out();
  // A local-server address the page opens as the window's next page (a recommendation, the
  // channel).
  sigc::signal<void(const std::string&)>& signal_navigate();

  // What the page shows, for tests and benchmarks.
  double scrollOffset() const;
  void scrollTo(double offset);
  std::size_t builtCommentRows() const;
  PictureInPicture& pictureInPicture();
  Gtk::Widget& playerArea();
  Gtk::Widget* recommendationRow(std::size_t index);
  std::string titleText() const;
  bool copiedVideoLink() const;
  bool showsDetailsPlaceholder() const;
  bool showsRecommendationsPlaceholder() const;
  std::size_t recommendationCount() const;
  bool contextMenuOpen() const;
  // The description's link of the first time in it, when it has one.
  std::optional<std::string> firstDescriptionLink() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace Nimbrel::Views
