/*
 * Sizes the placeholder blocks and animates the light that passes over them. While a group is
 * mapped, a tick callback turns frame times into elapsed seconds and asks for a redraw; the
 * snapshot then draws the content and lays the band over it, clipped to each block. The tick id
 * doubles as the switch for the light: while it is 0, no band is drawn.
 */
#include "app/views/skeleton_view.hpp"

#include "app/settings/lumet_theme.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/theme.hpp"
#include "app/views/video_detail_sections_view.hpp"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Nimbrel::Views {

namespace {

constexpr double kSweepSeconds = 1.35;
constexpr double kTiltDegrees = 12;
// How far past each edge the band starts and ends its sweep.
constexpr double kSweepOvershoot = 120;

// The colour channels come in as 0 to 255 and GDK wants 0 to 1; alpha is already a fraction and is
// only scaled by `opacity`.
GdkRGBA colorOf(const Rgba& c, double opacity) {
  return {static_cast<float>(c.red / 255.0), static_cast<float>(c.green / 255.0), static_cast<float>(c.blue / 255.0),
          static_cast<float>(c.alpha * opacity)};
}

// The band's horizontal offset from the group's centre `elapsed` seconds into the sweep of a
// group `width` wide: from -(width + 120) to width + 120 over 1.35 s, then again.
double bandOffset(double width, double elapsed) {
  // For a group 400 wide the travel is 520: the offset is -520 at 0 s, 0 at 0.675 s, and at 1.35 s
  // the remainder is 0 again, so it jumps back to -520. A negative time counts as 0.
  const double travel = width + kSweepOvershoot;
  const double phase = std::fmod(std::max(elapsed, 0.0), kSweepSeconds) / kSweepSeconds;
  return -travel + 2 * travel * phase;
}

// Calls `visit` for each mapped block inside `widget`.
void forEachBlock(Gtk::Widget& widget, const std::function<void(SkeletonBlock&)>& visit) {
  // An unmapped widget ends the walk for its whole subtree, so hidden blocks get no light.
  if (!widget.get_mapped()) return;
  if (auto* block = dynamic_cast<SkeletonBlock*>(&widget)) visit(*block);
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    forEachBlock(*child, visit);
}

}  // namespace

// A negative width makes the block fill what it is offered; a fixed one sits at the start so that
// it is not stretched. A radius of 8 adds the class "r8" for the style sheet, while drawBand()
// clips to the number itself, so the two must agree.
SkeletonBlock::SkeletonBlock(int width, int height, int radius) : width_(width), height_(height), radius_(radius) {
  add_css_class("skeleton-block");
  add_css_class("r" + std::to_string(radius));
  set_hexpand(width < 0);
  set_halign(width < 0 ? Gtk::Align::FILL : Gtk::Align::START);
}

SkeletonBlock& SkeletonBlock::filling(double aspect, int maxHeight, int radius) {
  // The height of 0 is not used as long as `aspect` is above 0, because measure_vfunc() then works
  // from the width. The block is managed, so the container it is added to owns it.
  auto* block = Gtk::make_managed<SkeletonBlock>(-1, 0, radius);
  block->aspect_ = aspect;
  block->maxHeight_ = maxHeight;
  return *block;
}

Gtk::SizeRequestMode SkeletonBlock::get_request_mode_vfunc() const {
  // GTK passes a width to the height measurement only in the height-for-width mode, and a block
  // with an aspect needs that width.
  return aspect_ > 0 ? Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void SkeletonBlock::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  // A narrow window cuts the fixed blocks short rather than growing for them.
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = 0;
    natural = std::max(width_, 0);
    return;
  }
  if (aspect_ <= 0) {
    minimum = natural = height_;
    return;
  }
  // At 400 wide with an aspect of 2 the height is 200, or 150 if `maxHeight_` is 150. An unknown
  // width (-1) counts as 0 and gives height 0.
  int height = static_cast<int>(std::max(forSize, 0) / aspect_);
  if (maxHeight_ > 0) height = std::min(height, maxHeight_);
  minimum = natural = height;
}

SkeletonGroup::SkeletonGroup(Gtk::Widget& content, const std::string& label)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), content_(content) {
  append(content_);
  set_overflow(Gtk::Overflow::HIDDEN);
  setAccessibleLabel(*this, label);
  // Hiding the content leaves the group's own label as what is read out. The -1 ends the argument
  // list.
  gtk_accessible_update_state(GTK_ACCESSIBLE(content_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

void SkeletonGroup::on_map() {
  Gtk::Box::on_map();
  // Each showing starts a new sweep; -1 marks that no frame has been timed yet.
  start_ = -1;
  elapsed_ = 0;
  // The animation setting is read only here, so a change made while the group is on screen takes
  // effect the next time it is mapped.
  if (!animationsEnabled() || tick_) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    // The first frame's time becomes the origin. Frame times are in microseconds, hence the
    // division below.
    if (start_ < 0) start_ = now;
    elapsed_ = static_cast<double>(now - start_) / G_USEC_PER_SEC;
    queue_draw();
    return true;
  });
}

void SkeletonGroup::on_unmap() {
  if (tick_) remove_tick_callback(tick_);
  // Without this reset, on_map() would take the callback as still running and not start a new one.
  tick_ = 0;
  Gtk::Box::on_unmap();
}

void SkeletonGroup::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  // The content goes first, so that the band lies on top of the blocks.
  Gtk::Box::snapshot_vfunc(snapshot);
  if (!tick_) return;
  drawBand(snapshot->gobj(), bandOffset(get_width(), elapsed_));
}

// The band lights only the blocks: it is drawn once inside each block's rounded outline.
void SkeletonGroup::drawBand(GtkSnapshot* snapshot, double offset) {
  const auto width = static_cast<float>(get_width());
  const auto height = static_cast<float>(get_height());
  if (width <= 0 || height <= 0) return;
  // The band is 42% of the group's width but at least 90: 210 for a width of 500, and 90 rather
  // than 84 for 200.
  const auto bandWidth = static_cast<float>(std::max(0.42 * width, 90.0));
  // The colour is looked up again for each frame, so a switch between light and dark shows in the
  // next one.
  const GdkRGBA light = colorOf(LumetTheme::skeletonHighlight.resolve(Theme::shared().dark()), 0.82);
  const GdkRGBA clear = {light.red, light.green, light.blue, 0};
  const GskColorStop stops[] = {{0, clear}, {0.5, light}, {1, clear}};
  // The rectangle is centred on the origin, so the rotation below turns it about its own middle.
  const graphene_rect_t band{{-bandWidth / 2, -height / 2}, {bandWidth, height}};
  const graphene_point_t top{0, -height / 2};
  const graphene_point_t bottom{0, height / 2};
  // In a group 400 wide the centre runs from -320 to 720, beyond both edges.
  const graphene_point_t centre{width / 2 + static_cast<float>(offset), height / 2};
  forEachBlock(content_, [&](SkeletonBlock& block) {
    graphene_rect_t bounds;
    // The bounds are in the group's coordinates; a block for which they cannot be computed is
    // skipped.
    if (!gtk_widget_compute_bounds(GTK_WIDGET(block.gobj()), GTK_WIDGET(gobj()), &bounds)) return;
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(block.radius()));
    // The clip is pushed before the translation and rotation, so the outline stays upright on its
    // block and only the band is tilted. Push and pop, save and restore must stay paired and
    // nested in this order.
    gtk_snapshot_push_rounded_clip(snapshot, &outline);
    gtk_snapshot_save(snapshot);
    gtk_snapshot_translate(snapshot, &centre);
    gtk_snapshot_rotate(snapshot, static_cast<float>(kTiltDegrees));
    gtk_snapshot_append_linear_gradient(snapshot, &band, &top, &bottom, stops, G_N_ELEMENTS(stops));
    gtk_snapshot_restore(snapshot);
    gtk_snapshot_pop(snapshot);
  });
}

}  // namespace Nimbrel::Views
