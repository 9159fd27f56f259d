/*
 * Draws a small label that fades and slides as it is shown or hidden, without moving its
 * neighbours. A change of visibility starts a frame callback that samples the motion, sets the
 * label's opacity and offset, and ends once the motion has settled. The label is a member parented
 * by hand, so it must be unparented before the widget is finalized.
 */
#include "app/views/hint_badge.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/native_page_view.hpp"
#include "app/window/window_rules.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>

#include <unordered_map>

namespace Nimbrel::Views {

namespace {

// Less motion: the desktop has switched animations off.
bool desktopReducesMotion() {
  const auto settings = Gtk::Settings::get_default();
  return settings && !settings->property_gtk_enable_animations().get_value();
}

// GLib's monotonic clock counts microseconds and ignores changes of the wall clock: 2500000
// becomes 2.5.
double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

}  // namespace

HintBadge::HintBadge(const std::string& label) : label_(label), motion_(desktopReducesMotion()) {
  label_.add_css_class("hint-badge");
  label_.set_parent(*this);
  set_valign(Gtk::Align::CENTER);
  // Clicks pass through the badge to whatever lies beneath it.
  set_can_target(false);
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  applyPose(monotonicSeconds());
  // A badge its row owns goes while GTK disposes the row, and is deleted only after GTK has
  // finalized its widget, which must by then hold no child: the label is let go here.
  signal_destroy().connect([this] { letGo(); });
}

HintBadge::~HintBadge() {
  // The C object may already be gone here; the destroy handler has then let the label go.
  if (gobj()) letGo();
}

// May run twice, from the destroy handler and from the destructor: the cleared tick and the parent
// check make the second run do nothing.
void HintBadge::letGo() {
  if (tick_) remove_tick_callback(tick_);
  tick_ = 0;
  if (label_.get_parent()) label_.unparent();
}

void HintBadge::setShown(bool shown) {
  const double now = monotonicSeconds();
  // Read at each call, so a change of the desktop's setting counts from the next show or hide.
  motion_.setReduceMotion(desktopReducesMotion());
  if (shown == motion_.visible()) return;
  motion_.setVisible(shown, now);
  applyPose(now);
  // A callback still running from an earlier change picks up the new direction by itself; a second
  // would sample each frame twice.
  if (tick_) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double at = monotonicSeconds();
    applyPose(at);
    if (!motion_.settled(at)) return true;
    // Returning false removes the callback, so its id is forgotten first and letGo() does not
    // remove it again.
    tick_ = 0;
    return false;
  });
}

void HintBadge::applyPose(double now) {
  const Window::BadgePose pose = motion_.sample(now);
  label_.set_opacity(pose.opacity);
  // Opacity redraws by itself, but the offset takes effect only in an allocation, requested when
  // it has changed.
  if (pose.offsetX != offsetX_) {
    offsetX_ = pose.offsetX;
    queue_allocate();
  }
}

void HintBadge::setEmphasized(bool emphasized) {
  if (emphasized)
    label_.add_css_class("emphasized");
  else
    label_.remove_css_class("emphasized");
}

void HintBadge::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                              int& minimumBaseline, int& naturalBaseline) const {
  label_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

// The slide moves the badge's drawing, not its place in the row.
void HintBadge::size_allocate_vfunc(int width, int height, int baseline) {
  const graphene_point_t offset{static_cast<float>(offsetX_), 0};
  gtk_widget_allocate(GTK_WIDGET(label_.gobj()), width, height, baseline, gsk_transform_translate(nullptr, &offset));
}

}  // namespace Nimbrel::Views
