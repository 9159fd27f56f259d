#pragma once
// The detail page's comments, in three parts the page's list places: the header (the heading
// and the load button) above the rows, one row per comment, and the foot (no comments, the
// progress, the failure with a retry, the load-more button) below them. A row made for a
// comment is kept while the page lives (up to a bound): scrolled back into view, it is shown
// again without its text being parsed and laid out anew.
#include "app/player/video_detail_model.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace Nimbrel::Views {

class CommentRow;

class VideoCommentsSection {
 public:
  // `openLink` gets a link activated in a comment and answers whether it handled it.
  VideoCommentsSection(VideoDetailModel& model, std::function<bool(const std::string&)> openLink);
  ~VideoCommentsSection();

  Gtk::Box& header() { return header_; }
  Gtk::Box& foot() { return foot_; }
  // The row of the comment at `index`, made or refilled only when its comment or width changed.
  CommentRow& row(std::size_t index, int width);
  // Rows in view take the column's new width; kept rows out of view take it when shown.
  void setWidth(int width);
  // The header's and the foot's controls for the model's comments.
  void refresh();
  // The fixed texts again, in the interface language now.
  void refreshTexts();

 private:
  struct KeptRow {
    std::unique_ptr<CommentRow> row;
    std::string commentId;
    std::optional<std::int64_t> lengthSeconds;
    int width = -1;
  };
  static constexpr std::size_t kKeptRows = 1000;

  std::optional<std::int64_t> lengthSeconds() const;
  // Beyond the bound, the rows made first and not in a slot now are let go.
  void forgetOldRows();

  VideoDetailModel& model_;
  std::function<bool(const std::string&)> openLink_;
  // The rows by their place in the list; the oldest made go first beyond the bound.
  std::unordered_map<std::size_t, KeptRow> rows_;
  std::deque<std::size_t> made_;
  Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label* heading_ = nullptr;
  Gtk::Button loadComments_;
  Gtk::Box foot_{Gtk::Orientation::VERTICAL, 20};
  Gtk::Label noComments_;
  Gtk::Spinner spinner_;
  Gtk::Box retryRow_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label error_;
  Gtk::Button retry_;
  Gtk::Button more_;
};

}  // namespace Nimbrel::Views
