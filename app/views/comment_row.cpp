/*
 * Builds a comment's widgets once and lets fill replace their contents, so that one row can show
 * different comments in turn.
 */
#include "app/views/comment_row.hpp"

#include "app/pages/native_page_layout.hpp"
#include "app/player/video_timestamp_text.hpp"
#include "app/translations/app_language.hpp"

namespace Nimbrel::Views {

CommentRow::CommentRow(std::function<bool(const std::string&)> link)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), likes_("", "thumbs-up") {
  set_halign(Gtk::Align::START);
  author_.add_css_class("detail-comment-author");
  published_.add_css_class("lumet-caption");
  head_.append(author_);
  head_.append(published_);
  append(head_);
  text_.add_css_class("detail-comment-text");
  text_.set_xalign(0);
  text_.set_wrap(true);
  text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  text_.set_selectable(true);
  text_.set_focusable(false);
  // Connected ahead of GTK's own handler: a true answer stops there, while false lets GTK open the
  // link itself.
  text_.signal_activate_link().connect([link = std::move(link)](const Glib::ustring& uri) { return link(uri); }, false);
  append(text_);
  likes_.add_css_class("lumet-caption");
  likes_.set_halign(Gtk::Align::START);
  append(likes_);
  set_margin_bottom(20);
}

void CommentRow::fill(const VideoComment& comment, std::optional<std::int64_t> lengthSeconds, int width) {
  // The width is a minimum request; -1 leaves the height to the wrapped text.
  set_size_request(width, -1);
  author_.set_text(comment.author);
  published_.set_visible(comment.publishedText.has_value());
  published_.set_text(comment.publishedText.value_or(""));
  text_.set_markup(VideoTimestampText::markup(comment.content, lengthSeconds));
  // A missing count and a count of 0 both hide the likes, so the number is formatted only when
  // there is one to show.
  const bool liked = comment.likeCount && *comment.likeCount > 0;
  likes_.set_visible(liked);
  if (liked) likes_.setTitle(Pages::groupedNumber(*comment.likeCount, currentAppLanguage()));
}

}  // namespace Nimbrel::Views
