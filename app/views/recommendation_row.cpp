/*
 * Builds one clickable row from a recommendation, entirely in the constructor: the widgets are
 * nested and styled first, then filled from the video. A missing length, author or view count
 * hides its label. The click and the menu's target share one callback, so both open the same
 * address.
 */
#include "app/views/recommendation_row.hpp"

#include "app/pages/native_page_layout.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/translations/app_language.hpp"
#include "app/translations/l10n.hpp"

namespace Nimbrel::Views {

RecommendationRow::RecommendationRow(Pages::ImageCacheStore& images, VideoMenuServices menu,
                                     const RecommendedVideo& video, std::function<void(const std::string&)> navigate)
    : video_(video),
      // A fixed frame: a picture larger than it would otherwise widen the thumbnail and
      // narrow the title beside it.
      thumbnail_(images, "play", 128, 128.0 / 72.0, 72, "native-image", 16),
      menu_(*this, std::move(menu)) {
  add_css_class("detail-plain");
  add_css_class("detail-rec");
  set_child(row_);
  thumbnailBox_.set_child(thumbnail_);
  thumbnailBox_.set_valign(Gtk::Align::START);
  badge_.add_css_class("detail-badge");
  badge_.set_halign(Gtk::Align::END);
  badge_.set_valign(Gtk::Align::END);
  badge_.set_margin(4);
  thumbnailBox_.add_overlay(badge_);
  row_.append(thumbnailBox_);
  texts_.set_hexpand(true);
  row_.append(texts_);
  // WORD_CHAR may break inside a word too long for the line, so a single long word cannot force
  // the row wider.
  for (Gtk::Label* l : {&title_, &author_, &views_}) {
    l->set_xalign(0);
    l->set_wrap(true);
    l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    texts_.append(*l);
  }
  title_.add_css_class("detail-rec-title");
  // A title longer than three lines ends in an ellipsis; the tooltip below carries the whole of
  // it.
  title_.set_lines(3);
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  author_.add_css_class("detail-caption2");
  author_.set_lines(1);
  author_.set_ellipsize(Pango::EllipsizeMode::END);
  views_.add_css_class("detail-caption2");

  // An empty id is passed on as no address, so no thumbnail address is built from it.
  thumbnail_.load(video.videoId.empty() ? std::nullopt : std::optional(VideoAPI::thumbnailURL(video.videoId)->string()),
                  true);
  badge_.set_visible(video.lengthSeconds.has_value());
  if (video.lengthSeconds) badge_.set_text(Pages::durationText(*video.lengthSeconds));
  title_.set_text(video.title);
  author_.set_visible(video.author.has_value());
  author_.set_text(video.author.value_or(""));
  views_.set_visible(video.viewCountText.has_value());
  if (video.viewCountText)
    views_.set_text(L10n::t(Pages::compactShortText(*video.viewCountText, currentAppLanguage()) + " 次观看"));
  set_tooltip_text(video.title);

  // The address is worked out once and copied into the callback with navigate, so neither depends
  // on the constructor's arguments later. Without an address a click does nothing.
  auto open = [navigate, url = video.url()] {
    if (url) navigate(url->string());
  };
  signal_clicked().connect(open);
  menu_.setTarget({video.videoId, video.title, video.author.value_or(""), open, {}, {}});
}

}  // namespace Nimbrel::Views
