/*
 * Draws a faint full circle in the widget's text colour and a red arc over it. setProgress()
 * stores the fraction and asks for a redraw; a frame tick, present while the widget is mapped and
 * animations are enabled, moves the angle of the arc shown when the fraction is absent or close to
 * zero. draw() reads both.
 */
#include "app/views/cache_progress_ring.hpp"

#include "app/views/video_detail_sections_view.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Nimbrel::Views {

CacheProgressRing::CacheProgressRing(int size) {
  set_content_width(size);
  set_content_height(size);
  set_draw_func(sigc::mem_fun(*this, &CacheProgressRing::draw));
  // The arc turns only while the ring is on screen. GTK drops a widget's tick callbacks with
  // the widget, which it may dispose of before this object goes: nothing is removed here then.
  if (animationsEnabled()) {
    signal_map().connect([this] { startTurning(); });
    signal_unmap().connect([this] { stopTurning(); });
  }
}

CacheProgressRing::~CacheProgressRing() {
  if (gobj()) stopTurning();
}

void CacheProgressRing::startTurning() {
  if (tick_) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    // Frame time is in microseconds, so a turn takes 0.85 s: 425,000 gives 0.5, half a turn.
    angle_ = std::fmod(static_cast<double>(clock->get_frame_time()) / 850000.0, 1.0) * 2 * std::numbers::pi;
    if (!progress_ || *progress_ <= 0.005) queue_draw();
    return true;
  });
}

void CacheProgressRing::stopTurning() {
  if (!tick_) return;
  remove_tick_callback(tick_);
  tick_ = 0;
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
  // Cairo's angles start at the right and grow clockwise here, so a fraction of 0.25 runs from the
  // top to the right.
  const double top = -std::numbers::pi / 2;
  if (progress_ && *progress_ > 0.005) {
    cr->arc(cx, cy, radius, top, top + *progress_ * 2 * std::numbers::pi);
  } else {
    // Spans 0.28 of the circle, about 101 degrees; without animations angle_ stays 0 and the arc
    // rests at the top.
    cr->arc(cx, cy, radius, top + angle_, top + angle_ + 0.28 * 2 * std::numbers::pi);
  }
  cr->stroke();
}

}  // namespace Nimbrel::Views
