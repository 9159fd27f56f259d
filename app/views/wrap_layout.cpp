/*
 * Flows the visible children of a box into lines, the way words wrap in a paragraph. Measuring and
 * allocating both go through the same line breaking, which measures the children afresh on each
 * call, so nothing is cached and the height asked for a width rests on the same breaks the
 * allocation uses. The layout object replaces the box's usual one and keeps only the spacing and
 * the alignment.
 */
#include "app/views/wrap_layout.hpp"

#include <gtkmm/box.h>
#include <gtkmm/layoutmanager.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace Nimbrel::Views {

namespace {

// Lays a box's children side by side at their natural widths, in as many lines as the width
// needs (each child on a line of its own at the least); lines start at the box's end when
// `alignEnd`.
class WrapLayout : public Gtk::LayoutManager {
 public:
  static Glib::RefPtr<WrapLayout> create(int spacing, bool alignEnd) {
    return Glib::make_refptr_for_instance(new WrapLayout(spacing, alignEnd));
  }

 protected:
  WrapLayout(int spacing, bool alignEnd)
      : Glib::ObjectBase("NimbrelWrapLayout"), spacing_(spacing), alignEnd_(alignEnd) {}

  // A narrower row needs more lines and so more height, hence GTK must settle the width first.
  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
  }
  void measure_vfunc(const Gtk::Widget& box, Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      int count = 0;
      for (const Piece& piece : pieces(box)) {
        // The row can shrink to its widest single child, since each may stand on its own line; its
        // natural width is that of all children in one line. Naturals of 80, 90 and 60 with
        // spacing 10 give 250.
        minimum = std::max(minimum, piece.minimum);
        natural += piece.natural + (count++ ? spacing_ : 0);
      }
      return;
    }
    // With no width given, the limit is the largest int, so all children land in one line and the
    // height is that of the tallest.
    for (const Line& line : lines(box, forSize < 0 ? std::numeric_limits<int>::max() : forSize))
      natural += line.height + (natural ? kLineSpacing : 0);
    minimum = natural;
  }
  void allocate_vfunc(const Gtk::Widget& box, int width, int, int) override {
    int y = 0;
    for (const Line& line : lines(box, width)) {
      // A child whose minimum exceeds the row makes the line wider than the row; the clamp then
      // starts it at 0 instead of left of the box.
      int x = alignEnd_ ? std::max(0, width - line.width) : 0;
      for (const Piece& piece : line.pieces) {
        // Must stay the same formula as in lines(), or the children would drift from the line
        // width that x was computed from.
        const int w = std::max(piece.minimum, std::min(piece.natural, width));
        piece.widget->size_allocate(Gtk::Allocation(x, y, w, line.height), -1);
        x += w + spacing_;
      }
      y += line.height + kLineSpacing;
    }
  }

 private:
  static constexpr int kLineSpacing = 8;
  struct Piece {
    Gtk::Widget* widget;
    int minimum, natural;
  };
  struct Line {
    std::vector<Piece> pieces;
    int width = 0, height = 0;
  };
  static std::vector<Piece> pieces(const Gtk::Widget& box) {
    std::vector<Piece> found;
    for (Gtk::Widget* child = const_cast<Gtk::Widget&>(box).get_first_child(); child;
         child = child->get_next_sibling()) {
      // Hidden children are left out here, so they take neither room nor spacing.
      if (!child->get_visible()) continue;
      int minimum = 0, natural = 0, b1 = 0, b2 = 0;
      child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
      found.push_back({child, minimum, natural});
    }
    return found;
  }
  std::vector<Line> lines(const Gtk::Widget& box, int width) const {
    std::vector<Line> out;
    for (const Piece& piece : pieces(box)) {
      const int w = std::max(piece.minimum, std::min(piece.natural, width));
      // Breaks greedily: in a width of 200 with spacing 10, children of 80 and 90 fill 180, and
      // one of 60 would reach 250, so it opens a second line. The test for an empty list lets the
      // first child open a line even when it is too wide.
      if (out.empty() || out.back().width + spacing_ + w > width) out.emplace_back();
      Line& line = out.back();
      line.width += (line.pieces.empty() ? 0 : spacing_) + w;
      int minimum = 0, natural = 0, b1 = 0, b2 = 0;
      // The height is asked for the width the child will really get, as a wrapping label grows
      // taller when narrowed.
      piece.widget->measure(Gtk::Orientation::VERTICAL, w, minimum, natural, b1, b2);
      line.height = std::max(line.height, natural);
      line.pieces.push_back(piece);
    }
    return out;
  }

  int spacing_;
  bool alignEnd_;
};

}  // namespace

Gtk::Box& wrappingRow(int spacing, bool alignEnd) {
  auto* row = Gtk::make_managed<Gtk::Box>();
  row->set_layout_manager(WrapLayout::create(spacing, alignEnd));
  row->set_valign(Gtk::Align::CENTER);
  return *row;
}

}  // namespace Nimbrel::Views
