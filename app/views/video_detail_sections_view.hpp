#pragma once
// The pieces of the video detail page: the loading placeholders, the player's status panel,
// the cache progress ring, one comment, one recommendation row, and the page's style sheet.
// Internal to the detail page's views.
#include "app/pages/image_cache_store.hpp"
#include "app/routing/video_comments.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/views/framed_image.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/video_context_menu.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace Nimbrel::Views {

// Installs the detail page's style sheet on the default display, once.
void installDetailStyle();

// Whether the system asks for animations (off when it asks to reduce motion).
bool animationsEnabled();

// A left-aligned label with the style classes `classes`, appended to `box`.
Gtk::Label& addLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes);
// A left-aligned label in the caption style.
Gtk::Label& captionLabel(const std::string& text);
// An empty box that takes a row's spare width, at least `minimum` wide.
Gtk::Box& detailSpacer(int minimum = 0);

// A grey rounded block of the placeholders.
Gtk::Box& skeletonBlock(int width, int height, int radius);
// The outline of the information section while the record has not arrived.
Gtk::Box& videoDetailsSkeleton();
// In the information section's place when the record failed: `message` and a button that
// calls `reload`.
Gtk::Box& videoDetailsFailure(const std::string& message, const std::function<void()>& reload);
// The outline of three recommendation rows.
Gtk::Box& recommendationsSkeleton();

// The black panel over the player: a spinner and a message while it loads, or the failure
// with a retry button.
class PlayerStatusPanel : public Gtk::Box {
 public:
  explicit PlayerStatusPanel(std::function<void()> retry);
  void show(bool loading, const std::string& loadingMessage, const std::optional<std::string>& error,
            const std::string& retryTitle);
  const Gtk::Label& message() const { return message_; }

 private:
  Gtk::Box loadingBox_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Spinner spinner_;
  Gtk::Label message_;
  Gtk::Box errorBox_{Gtk::Orientation::VERTICAL, 16};
  Gtk::Label error_;
  Gtk::Button retry_;
};

// The small ring of a video being stored: the fraction when one is known, else a turning arc.
class CacheProgressRing : public Gtk::DrawingArea {
 public:
  explicit CacheProgressRing(int size);
  ~CacheProgressRing() override;
  void setProgress(std::optional<double> progress);

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  std::optional<double> progress_;
  double angle_ = 0;
  guint tick_ = 0;
};

// One comment: author and published text, the text with its time links, the likes.
class CommentRow : public Gtk::Box {
 public:
  // `link` gets every activated link and answers whether it handled it.
  explicit CommentRow(std::function<bool(const std::string&)> link);
  void fill(const VideoComment& comment, std::optional<std::int64_t> lengthSeconds, int width);
  const Gtk::Label& text() const { return text_; }

 private:
  Gtk::Box head_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Label author_, published_, text_;
  LumetLabel likes_;
};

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
