/*
 * Builds the heading and autoplay switch once, and rebuilds the body below them whenever refresh()
 * derives something different from what is shown. The last result is kept in shown_, so repeated
 * calls with the same recommendations leave the widgets alone. The autoplay value travels both
 * ways between switch and model, and each direction compares before writing, which stops one
 * change from echoing back.
 */
#include "app/views/up_next_column.hpp"

#include "app/translations/l10n.hpp"
#include "app/views/recommendation_row.hpp"
#include "app/views/video_detail_sections_view.hpp"

namespace Nimbrel::Views {

UpNextColumn::UpNextColumn(VideoDetailModel& model, Pages::ImageCacheStore& images, VideoMenuServices menus)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18), model_(model), images_(images), menus_(std::move(menus)) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  heading_ = &addLabel(*header, L10n::t("接着看"), {"detail-heading"});
  heading_->set_valign(Gtk::Align::CENTER);
  header->append(detailSpacer());
  autoplayLabel_ = &addLabel(*header, L10n::t("自动播放"), {"lumet-caption"});
  autoplayLabel_->set_valign(Gtk::Align::CENTER);
  autoplay_.set_valign(Gtk::Align::CENTER);
  autoplay_.set_active(model_.autoplayEnabled());
  // This also fires when syncAutoplay() sets the switch; the values then agree already and the
  // model is not written again.
  autoplay_.property_active().signal_changed().connect([this] {
    if (autoplay_.get_active() != model_.autoplayEnabled()) model_.setAutoplayEnabled(autoplay_.get_active());
  });
  header->append(autoplay_);
  append(*header);
  append(body_);
  set_valign(Gtk::Align::START);
  set_halign(Gtk::Align::START);
}

bool UpNextColumn::refresh() {
  const auto& m = model_.metadata();
  // Points into the model's metadata, or is null when the metadata or its list is missing. The
  // count below keeps a missing list (nullopt) apart from an empty one (0).
  const auto* list = m && m->recommendedVideos ? &*m->recommendedVideos : nullptr;
  const auto listed = list ? std::optional<std::size_t>(list->size()) : std::nullopt;
  const auto body =
      DetailSections::recommendationsBody(m.has_value(), model_.hasFullMetadata(), listed, model_.recordLoadFailed());
  // The list is dereferenced only for the rows body, so recommendationsBody() must never answer
  // rows when it was given no count.
  auto shown = std::make_pair(body, body == DetailSections::RecommendationsBody::rows
                                        ? DetailSections::validRecommendations(*list)
                                        : std::vector<RecommendedVideo>{});
  if (shown == shown_) return false;
  shown_ = shown;
  // These are plain pointers to managed children, which are destroyed once the body lets go of
  // them, so they are dropped before the removal.
  rows_.clear();
  while (Gtk::Widget* child = body_.get_first_child()) body_.remove(*child);
  switch (body) {
    case DetailSections::RecommendationsBody::placeholder: body_.append(recommendationsSkeleton()); break;
    case DetailSections::RecommendationsBody::noneText:
      addLabel(body_, L10n::t("暂无相关推荐"), {"detail-callout"});
      break;
    case DetailSections::RecommendationsBody::rows:
      for (const RecommendedVideo& video : shown.second) {
        // The body owns the row once it is appended; rows_ merely refers to it.
        auto* row = Gtk::make_managed<RecommendationRow>(images_, menus_, video,
                                                         [this](const std::string& a) { navigate_.emit(a); });
        rows_.push_back(row);
        body_.append(*row);
      }
      break;
  }
  return true;
}

void UpNextColumn::refreshTexts() {
  heading_->set_text(L10n::t("接着看"));
  autoplayLabel_->set_text(L10n::t("自动播放"));
  // The rows' counts and menus are made in the language of their making.
  shown_.reset();
  // With shown_ empty the comparison in refresh() cannot match, so the body is rebuilt even for
  // identical videos.
  refresh();
}

void UpNextColumn::syncAutoplay() {
  if (autoplay_.get_active() != model_.autoplayEnabled()) autoplay_.set_active(model_.autoplayEnabled());
}

bool UpNextColumn::showsPlaceholder() const {
  // False before the first refresh too, when nothing has been put in the body.
  return shown_ && shown_->first == DetailSections::RecommendationsBody::placeholder;
}

}  // namespace Nimbrel::Views
