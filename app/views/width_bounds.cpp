/*
 * Wraps a single child and passes its height request and size mode through unchanged, while the
 * two numbers from setWidths reshape its width request; allocation then gives the child the whole
 * area.
 */
#include "app/views/width_bounds.hpp"

#include <algorithm>

namespace Nimbrel::Views {

WidthBounds::WidthBounds(Gtk::Widget& child) : child_(child) { child_.set_parent(*this); }

// GTK expects a parent to let go of its child before it is finalised itself.
WidthBounds::~WidthBounds() { child_.unparent(); }

void WidthBounds::setWidths(int minimum, int natural) {
  if (minimum == minimum_ && natural == natural_) return;
  minimum_ = minimum;
  natural_ = natural;
  queue_resize();
}

Gtk::SizeRequestMode WidthBounds::get_request_mode_vfunc() const { return child_.get_request_mode(); }

void WidthBounds::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
  child_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
  if (orientation != Gtk::Orientation::HORIZONTAL) return;
  minimum = std::max(minimum, minimum_);
  // The child's own natural width is dropped: after setWidths(200, 600), a child asking for 250 to
  // 900 yields 250 and 600.
  natural = std::max(minimum, natural_);
}

void WidthBounds::size_allocate_vfunc(int width, int height, int baseline) {
  child_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace Nimbrel::Views
