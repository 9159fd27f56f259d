/*
 * Moves a scroll adjustment in two ways: by wheel events caught over another widget, and by a
 * timed glide to 0 that runs on a widget's frame clock.
 */
#include "app/views/detail_scrolling.hpp"

#include "app/views/video_detail_sections_view.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>

namespace Nimbrel::Views {

void scrollPageWithWheel(Gtk::Widget& floating, std::function<Glib::RefPtr<Gtk::Adjustment>()> adjustment,
                         std::function<bool()> applies) {
  auto wheel = Gtk::EventControllerScroll::create();
  wheel->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
  // Capture lets this controller see the wheel before the floating widget's children do.
  wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  wheel->signal_scroll().connect(
      [adjustment = std::move(adjustment), applies = std::move(applies)](double, double dy) {
        if (!applies()) return false;
        auto adj = adjustment();
        // A page 1000 high gives a step of 100 for each unit of dy.
        const double step = std::pow(adj->get_page_size(), 2.0 / 3.0);
        adj->set_value(
            std::clamp(adj->get_value() + dy * step, adj->get_lower(), adj->get_upper() - adj->get_page_size()));
        return true;
      },
      false);
  floating.add_controller(wheel);
}

ScrollToTop::~ScrollToTop() { stop(); }

void ScrollToTop::stop() {
  if (tick_) ticker_.remove_tick_callback(tick_);
  tick_ = 0;
}

void ScrollToTop::start(const Glib::RefPtr<Gtk::Adjustment>& adj) {
  // Within half a pixel of the top there is nothing to glide.
  if (!adj || adj->get_value() <= 0.5) return;
  stop();
  if (!animationsEnabled()) {
    adj->set_value(0);
    return;
  }
  const double from = adj->get_value();
  const gint64 start = g_get_monotonic_time();
  tick_ = ticker_.add_tick_callback([this, adj, from, start](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double t = std::min(1.0, static_cast<double>(g_get_monotonic_time() - start) / 280000.0);
    // Speeds up, then slows down: t = 0.25 gives 0.125 and t = 0.75 gives 0.875, so a start at 800
    // stands at 700, then 100.
    const double eased = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
    adj->set_value(from * (1 - eased));
    if (t < 1) return true;
    // Returning false removes the callback, so its id is cleared for stop not to remove it again.
    tick_ = 0;
    return false;
  });
}

}  // namespace Nimbrel::Views
