/*
 * Lays out two child widgets in a row, or one above the other when the width is too small.
 * sideBySide() makes that decision for both measuring and allocating, and leadingWidth() gives
 * both the same first width, so the height asked for fits the layout that is then used.
 */
#include "app/views/stacking_row.hpp"

#include <algorithm>

namespace Nimbrel::Views {

namespace {

struct Size {
  int minimum = 0, natural = 0;
};

// Measures one direction and drops the baselines, which this row does not use.
Size measured(const Gtk::Widget& widget, Gtk::Orientation orientation, int forSize) {
  Size size;
  int minimumBaseline = -1, naturalBaseline = -1;
  widget.measure(orientation, forSize, size.minimum, size.natural, minimumBaseline, naturalBaseline);
  return size;
}

}  // namespace

StackingRow::StackingRow(Gtk::Widget& leading, Gtk::Widget& trailing, int spacing, int trailingWidth)
    : leading_(leading), trailing_(trailing), spacing_(spacing), trailingWidth_(trailingWidth) {
  leading_.set_parent(*this);
  trailing_.set_parent(*this);
}

StackingRow::~StackingRow() {
  // The children belong to the caller and outlive the row, so they have to be detached here; GTK
  // complains about a widget that is finalized with children left.
  leading_.unparent();
  trailing_.unparent();
}

int StackingRow::leadingWidth(int width) const {
  const Size leading = measured(leading_, Gtk::Orientation::HORIZONTAL, -1);
  // With a minimum of 80 and a natural width of 200, a row 150 wide gives 150 and one 50 wide
  // still gives 80. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  return std::clamp(leading.natural, leading.minimum, std::max(leading.minimum, width));
}

bool StackingRow::sideBySide(int width) const {
  const int trailing = std::max(trailingWidth_, measured(trailing_, Gtk::Orientation::HORIZONTAL, -1).minimum);
  // With a leading width of 200, spacing 24 and a trailing width of 300, the row needs 524; at 523
  // it stacks.
  return width >= measured(leading_, Gtk::Orientation::HORIZONTAL, -1).natural + spacing_ + trailing;
}

Gtk::SizeRequestMode StackingRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void StackingRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    const Size leading = measured(leading_, orientation, -1);
    const Size trailing = measured(trailing_, orientation, -1);
    // Stacked, the row needs only the wider of the two minimums. The natural width is that of the
    // side-by-side layout and always meets the test in sideBySide().
    minimum = std::max(leading.minimum, trailing.minimum);
    natural = leading.natural + spacing_ + std::max(trailing.natural, trailingWidth_);
    return;
  }
  // With no width given, the height is worked out for the natural width. The nested call is
  // horizontal and returns above, so it does not recurse further.
  if (forSize < 0) forSize = measured(*this, Gtk::Orientation::HORIZONTAL, -1).natural;
  const int leadingSide = leadingWidth(forSize);
  const Size leading = measured(leading_, orientation, leadingSide);
  if (sideBySide(forSize)) {
    // The trailing widget is measured at the width left over, the same one size_allocate_vfunc()
    // gives it.
    const Size trailing = measured(trailing_, orientation, forSize - leadingSide - spacing_);
    minimum = std::max(leading.minimum, trailing.minimum);
    natural = std::max(leading.natural, trailing.natural);
  } else {
    const Size trailing = measured(trailing_, orientation, forSize);
    // The leading widget is given its natural height when stacked.
    minimum = leading.natural + spacing_ + trailing.minimum;
    natural = leading.natural + spacing_ + trailing.natural;
  }
}

void StackingRow::size_allocate_vfunc(int width, int height, int baseline) {
  const int leadingSide = leadingWidth(width);
  if (sideBySide(width)) {
    leading_.size_allocate(Gtk::Allocation(0, 0, leadingSide, height), baseline);
    trailing_.size_allocate(Gtk::Allocation(leadingSide + spacing_, 0, width - leadingSide - spacing_, height), -1);
    return;
  }
  // This has to be the natural height, as in measure_vfunc(), or the trailing widget would not get
  // the height it asked for.
  const int leadingHeight = measured(leading_, Gtk::Orientation::VERTICAL, leadingSide).natural;
  leading_.size_allocate(Gtk::Allocation(0, 0, leadingSide, leadingHeight), -1);
  const int top = leadingHeight + spacing_;
  // If the row is shorter than the leading part and the gap, the rest would be negative, so it is
  // held at 0.
  trailing_.size_allocate(Gtk::Allocation(0, top, width, std::max(0, height - top)), -1);
}

}  // namespace Nimbrel::Views
