#include "app/views/video_detail_sections_view.hpp"

#include "app/pages/native_page_layout.hpp"
#include "app/player/video_timestamp_text.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/view_resources.hpp"

#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <cmath>
#include <numbers>

namespace Nimbrel::Views {

void installDetailStyle() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_resource(viewResource("detail_page.css"));
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

bool animationsEnabled() {
  auto settings = Gtk::Settings::get_default();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

Gtk::Label& addLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  for (const char* c : classes) l->add_css_class(c);
  box.append(*l);
  return *l;
}

Gtk::Label& captionLabel(const std::string& text) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->add_css_class("lumet-caption");
  return *l;
}

Gtk::Box& detailSpacer(int minimum) {
  auto* s = Gtk::make_managed<Gtk::Box>();
  s->set_hexpand(true);
  s->set_size_request(minimum, -1);
  return *s;
}

Gtk::Box& skeletonBlock(int width, int height, int radius) {
  auto* block = Gtk::make_managed<Gtk::Box>();
  block->add_css_class("detail-skeleton");
  block->add_css_class("r" + std::to_string(radius));
  block->set_size_request(width, height);
  block->set_hexpand(width < 0);
  block->set_halign(width < 0 ? Gtk::Align::FILL : Gtk::Align::START);
  return *block;
}

Gtk::Box& videoDetailsSkeleton() {
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
  auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 9);
  title->append(skeletonBlock(-1, 25, 6));
  title->append(skeletonBlock(260, 19, 5));
  group->append(*title);
  auto* channel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  channel->append(skeletonBlock(42, 42, 21));
  auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);
  names->set_valign(Gtk::Align::CENTER);
  names->append(skeletonBlock(132, 13, 4));
  names->append(skeletonBlock(88, 10, 4));
  channel->append(*names);
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  space->set_size_request(8, -1);
  channel->append(*space);
  for (int w : {72, 92}) {
    auto& b = skeletonBlock(w, 36, 10);
    b.set_valign(Gtk::Align::CENTER);
    channel->append(b);
  }
  group->append(*channel);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->add_css_class("detail-skeleton-box");
  box->append(skeletonBlock(190, 10, 4));
  box->append(skeletonBlock(-1, 11, 4));
  box->append(skeletonBlock(-1, 11, 4));
  box->append(skeletonBlock(220, 11, 4));
  group->append(*box);
  group->set_tooltip_text(L10n::t("正在加载视频详情"));
  setAccessibleLabel(*group, L10n::t("正在加载视频详情"));
  return *group;
}

Gtk::Box& videoDetailsFailure(const std::string& message, const std::function<void()>& reload) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  addLabel(*box, message, {"lumet-subtle"}).set_wrap(true);
  auto* button = Gtk::make_managed<Gtk::Button>(L10n::t("重新加载详情"));
  styleLumetButton(*button, LumetButtonVariant::secondary, true);
  button->set_halign(Gtk::Align::START);
  button->signal_clicked().connect(reload);
  box->append(*button);
  return *box;
}

Gtk::Box& recommendationsSkeleton() {
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  for (int row = 0; row < 3; ++row) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    line->append(skeletonBlock(128, 72, 8));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);
    texts->set_margin_top(2);
    texts->set_hexpand(true);
    texts->append(skeletonBlock(-1, 12, 4));
    texts->append(skeletonBlock(row == 1 ? 112 : 132, 12, 4));
    texts->append(skeletonBlock(82, 9, 4));
    line->append(*texts);
    group->append(*line);
  }
  setAccessibleLabel(*group, L10n::t("正在加载推荐视频"));
  return *group;
}

PlayerStatusPanel::PlayerStatusPanel(std::function<void()> retry) : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  add_css_class("detail-status");
  for (Gtk::Box* box : {&loadingBox_, &errorBox_}) {
    box->set_valign(Gtk::Align::CENTER);
    box->set_halign(Gtk::Align::CENTER);
    box->set_vexpand(true);
    append(*box);
  }
  spinner_.set_size_request(24, 24);
  loadingBox_.append(spinner_);
  for (Gtk::Label* l : {&message_, &error_}) {
    l->set_wrap(true);
    l->set_justify(Gtk::Justification::CENTER);
    l->set_margin_start(24);
    l->set_margin_end(24);
  }
  loadingBox_.append(message_);
  errorBox_.append(error_);
  retry_.add_css_class("detail-status-button");
  retry_.set_halign(Gtk::Align::CENTER);
  retry_.signal_clicked().connect(std::move(retry));
  errorBox_.append(retry_);
}

void PlayerStatusPanel::show(bool loading, const std::string& loadingMessage, const std::optional<std::string>& error,
                             const std::string& retryTitle) {
  errorBox_.set_visible(error.has_value());
  loadingBox_.set_visible(!error && loading);
  spinner_.set_spinning(!error && loading);
  if (error) error_.set_text(L10n::t(*error));
  message_.set_text(loadingMessage);
  retry_.set_label(retryTitle);
}

CacheProgressRing::CacheProgressRing(int size) {
  set_content_width(size);
  set_content_height(size);
  set_draw_func(sigc::mem_fun(*this, &CacheProgressRing::draw));
  if (animationsEnabled()) {
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      angle_ = std::fmod(static_cast<double>(clock->get_frame_time()) / 850000.0, 1.0) * 2 * std::numbers::pi;
      if (!progress_ || *progress_ <= 0.005) queue_draw();
      return true;
    });
  }
}

CacheProgressRing::~CacheProgressRing() {
  if (tick_) remove_tick_callback(tick_);
}

void CacheProgressRing::setProgress(std::optional<double> progress) {
  if (progress) progress = std::clamp(*progress, 0.0, 1.0);
  progress_ = progress;
  queue_draw();
}

void CacheProgressRing::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const double radius = std::min(width, height) / 2.0 - 2;
  const double cx = width / 2.0, cy = height / 2.0;
  const auto colour = get_style_context()->get_color();
  cr->set_line_width(2);
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.18);
  cr->arc(cx, cy, radius, 0, 2 * std::numbers::pi);
  cr->stroke();
  cr->set_source_rgb(0.9, 0.04, 0.12);
  cr->set_line_cap(Cairo::Context::LineCap::ROUND);
  const double top = -std::numbers::pi / 2;
  if (progress_ && *progress_ > 0.005) {
    cr->arc(cx, cy, radius, top, top + *progress_ * 2 * std::numbers::pi);
  } else {
    cr->arc(cx, cy, radius, top + angle_, top + angle_ + 0.28 * 2 * std::numbers::pi);
  }
  cr->stroke();
}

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
  text_.signal_activate_link().connect([link = std::move(link)](const Glib::ustring& uri) { return link(uri); }, false);
  append(text_);
  likes_.add_css_class("lumet-caption");
  likes_.set_halign(Gtk::Align::START);
  append(likes_);
  set_margin_bottom(20);
}

void CommentRow::fill(const VideoComment& comment, std::optional<std::int64_t> lengthSeconds, int width) {
  set_size_request(width, -1);
  author_.set_text(comment.author);
  published_.set_visible(comment.publishedText.has_value());
  published_.set_text(comment.publishedText.value_or(""));
  text_.set_markup(VideoTimestampText::markup(comment.content, lengthSeconds));
  const bool liked = comment.likeCount && *comment.likeCount > 0;
  likes_.set_visible(liked);
  if (liked) likes_.setTitle(Pages::groupedNumber(*comment.likeCount, currentAppLanguage()));
}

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
  for (Gtk::Label* l : {&title_, &author_, &views_}) {
    l->set_xalign(0);
    l->set_wrap(true);
    l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    texts_.append(*l);
  }
  title_.add_css_class("detail-rec-title");
  title_.set_lines(3);
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  author_.add_css_class("detail-caption2");
  author_.set_lines(1);
  author_.set_ellipsize(Pango::EllipsizeMode::END);
  views_.add_css_class("detail-caption2");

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

  auto open = [navigate, url = video.url()] {
    if (url) navigate(url->string());
  };
  signal_clicked().connect(open);
  menu_.setTarget({video.videoId, video.title, video.author.value_or(""), open, {}, {}});
}

}  // namespace Nimbrel::Views
