/*
 * Supplies the widgets around and between the comments, with rows made on demand by row() and kept
 * by list index. A kept row is refilled only if the comment, video length or width it was filled
 * for no longer matches. made_ holds the order in which rows may be discarded once there are more
 * than kKeptRows. The load, retry and load-more buttons all ask the model for comments, and
 * refresh() derives from the model's state which controls are visible.
 */
#include "app/views/video_comments_section.hpp"

#include "app/player/video_detail_sections.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/comment_row.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/video_detail_sections_view.hpp"

namespace Nimbrel::Views {

VideoCommentsSection::VideoCommentsSection(VideoDetailModel& model, std::function<bool(const std::string&)> openLink)
    : model_(model), openLink_(std::move(openLink)) {
  header_.set_margin_top(6);
  heading_ = &addLabel(header_, "", {"detail-heading"});
  heading_->set_valign(Gtk::Align::CENTER);
  header_.append(detailSpacer());
  styleLumetButton(loadComments_, LumetButtonVariant::secondary, true);
  loadComments_.signal_clicked().connect([this] { model_.loadComments(); });
  header_.append(loadComments_);
  foot_.set_halign(Gtk::Align::START);
  foot_.set_margin_bottom(32);
  noComments_.set_xalign(0);
  noComments_.add_css_class("detail-callout");
  foot_.append(noComments_);
  spinner_.set_halign(Gtk::Align::START);
  foot_.append(spinner_);
  error_.add_css_class("lumet-caption");
  error_.set_wrap(true);
  error_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  error_.set_xalign(0);
  error_.set_hexpand(true);
  retryRow_.append(error_);
  retry_.add_css_class("flat");
  retry_.signal_clicked().connect([this] { model_.loadComments(); });
  retryRow_.append(retry_);
  foot_.append(retryRow_);
  more_.set_halign(Gtk::Align::START);
  styleLumetButton(more_, LumetButtonVariant::secondary, true);
  more_.signal_clicked().connect([this] { model_.loadComments(); });
  foot_.append(more_);
  // Gives the empty heading and buttons their texts and, through refresh(), sets the first
  // visibility of the controls.
  refreshTexts();
}

void VideoCommentsSection::refreshTexts() {
  heading_->set_text(L10n::t("评论"));
  loadComments_.set_label(L10n::t("加载评论"));
  noComments_.set_text(L10n::t("暂无评论"));
  retry_.set_label(L10n::t("重试"));
  more_.set_label(L10n::t("加载更多评论"));
  refresh();
}

// Defined here because destroying the kept rows needs the complete CommentRow, which the header
// only declares.
VideoCommentsSection::~VideoCommentsSection() = default;

std::optional<std::int64_t> VideoCommentsSection::lengthSeconds() const {
  return model_.metadata() ? model_.metadata()->lengthSeconds : std::nullopt;
}

// The index must be valid in the model's comments; it is not checked. The section keeps ownership
// of the returned row, and a later call may discard it if it has no parent by then.
CommentRow& VideoCommentsSection::row(std::size_t index, int width) {
  const VideoComment& comment = model_.comments()[index];
  KeptRow& kept = rows_[index];
  if (!kept.row) {
    kept.row = std::make_unique<CommentRow>(openLink_);
    made_.push_back(index);
    forgetOldRows();
  }
  // An index can come to stand for another comment, hence the check of its id. A new row has width
  // -1, so it differs from any real width and gets filled.
  if (kept.commentId != comment.commentId || kept.lengthSeconds != lengthSeconds() || kept.width != width) {
    kept.row->fill(comment, lengthSeconds(), width);
    kept.commentId = comment.commentId;
    kept.lengthSeconds = lengthSeconds();
    kept.width = width;
  }
  return *kept.row;
}

void VideoCommentsSection::forgetOldRows() {
  // The counter limits this to one pass over made_, as rows in use go to the back and would
  // otherwise circle forever. With 1001 rows, the oldest on screen and the second not, the first
  // is moved back, the second erased, and the loop stops at 1000.
  for (std::size_t checked = made_.size(); rows_.size() > kKeptRows && checked > 0; --checked) {
    const std::size_t oldest = made_.front();
    made_.pop_front();
    const auto found = rows_.find(oldest);
    if (found == rows_.end()) continue;
    // A parent means the row is placed in the list now, so it must survive.
    if (found->second.row->get_parent()) {
      made_.push_back(oldest);
      continue;
    }
    rows_.erase(found);
  }
}

void VideoCommentsSection::setWidth(int width) {
  for (auto& [index, kept] : rows_) {
    // A detached row keeps its old width on record, and that mismatch makes row() refill it when
    // it is next shown.
    if (kept.width == width || !kept.row->get_parent()) continue;
    kept.row->set_size_request(width, -1);
    kept.width = width;
  }
}

void VideoCommentsSection::refresh() {
  const bool hasMetadata = model_.metadata().has_value();
  const auto c =
      DetailSections::commentsControls(model_.commentsLoaded(), model_.commentsLoading(), model_.comments().empty(),
                                       model_.commentsError().has_value(), model_.continuation().has_value());
  loadComments_.set_visible(c.headerButton);
  // Until there is metadata the whole foot stays hidden, whatever its individual controls say.
  foot_.set_visible(hasMetadata);
  noComments_.set_visible(c.noneText);
  spinner_.set_visible(c.progress);
  spinner_.set_spinning(c.progress);
  retryRow_.set_visible(c.retryRow);
  // The error is dereferenced only with the retry row showing, which relies on commentsControls()
  // showing it only when there is an error.
  if (c.retryRow) error_.set_text(L10n::t(*model_.commentsError()));
  more_.set_visible(c.moreButton);
}

}  // namespace Nimbrel::Views
