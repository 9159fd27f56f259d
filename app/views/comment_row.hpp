#pragma once
#include "app/routing/video_comments.hpp"
#include "app/views/lumet_label.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Nimbrel::Views {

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

}  // namespace Nimbrel::Views
