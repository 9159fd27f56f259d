#pragma once
// What a window test checks of a page that must fit its window: every widget drawn inside the
// window's width, no two buttons over each other, and how much of a scrolled area a widget
// fills.
#include <gtkmm/button.h>
#include <gtkmm/native.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace NimbrelTest {

struct Placed {
  Gtk::Widget* widget;
  graphene_rect_t bounds;
};

// `widget` and the drawn widgets inside it (mapped, in the same surface: popovers are left
// out) with their bounds in `root`'s coordinates.
inline void placedWidgets(Gtk::Widget& widget, Gtk::Widget& root, std::vector<Placed>& out) {
  if (!widget.get_mapped()) return;
  graphene_rect_t bounds;
  if (gtk_widget_compute_bounds(widget.gobj(), root.gobj(), &bounds)) out.push_back({&widget, bounds});
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    if (!dynamic_cast<Gtk::Native*>(child)) placedWidgets(*child, root, out);
}

// A widget's type and, for a labelled one, its text: what a failure names.
inline std::string describe(Gtk::Widget& widget) {
  std::string text = G_OBJECT_TYPE_NAME(widget.gobj());
  for (const Glib::ustring& c : widget.get_css_classes()) text += "." + c.raw();
  if (GTK_IS_LABEL(widget.gobj())) text += " \"" + std::string(gtk_label_get_text(GTK_LABEL(widget.gobj()))) + "\"";
  return text;
}

// The drawn widgets of `root` that reach past its left or right edge, described with their
// extent ("GtkLabel "like" 700..812 of 760"); a tolerance of one pixel for rounding.
inline std::vector<std::string> widgetsPastTheWidth(Gtk::Widget& root) {
  std::vector<Placed> placed;
  placedWidgets(root, root, placed);
  const float width = static_cast<float>(root.get_width());
  std::vector<std::string> past;
  for (const Placed& p : placed) {
    const float left = p.bounds.origin.x, right = left + p.bounds.size.width;
    if (left < -1 || right > width + 1)
      past.push_back(describe(*p.widget) + " " + std::to_string(static_cast<int>(left)) + ".." +
                     std::to_string(static_cast<int>(right)) + " of " + std::to_string(static_cast<int>(width)));
  }
  return past;
}

// Pairs of drawn buttons of `root` that cover one another (neither inside the other).
inline std::vector<std::string> overlappingButtons(Gtk::Widget& root) {
  std::vector<Placed> placed;
  placedWidgets(root, root, placed);
  std::vector<Placed> buttons;
  for (const Placed& p : placed)
    if (dynamic_cast<Gtk::Button*>(p.widget) && p.bounds.size.width > 0 && p.bounds.size.height > 0)
      buttons.push_back(p);
  std::vector<std::string> overlaps;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    for (std::size_t j = i + 1; j < buttons.size(); ++j) {
      Gtk::Widget* a = buttons[i].widget;
      Gtk::Widget* b = buttons[j].widget;
      if (a->is_ancestor(*b) || b->is_ancestor(*a)) continue;
      graphene_rect_t common;
      // Touching edges are no overlap.
      if (graphene_rect_intersection(&buttons[i].bounds, &buttons[j].bounds, &common) && common.size.width > 1 &&
          common.size.height > 1)
        overlaps.push_back(describe(*a) + " over " + describe(*b));
    }
  return overlaps;
}

// How high `widget` shows inside `scroller`'s view, in pixels.
inline float visibleHeight(Gtk::Widget& widget, Gtk::ScrolledWindow& scroller) {
  graphene_rect_t bounds;
  if (!widget.get_mapped() || !gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(scroller.gobj()), &bounds)) return 0;
  const float top = std::max(bounds.origin.y, 0.0f);
  const float bottom = std::min(bounds.origin.y + bounds.size.height, static_cast<float>(scroller.get_height()));
  return std::max(bottom - top, 0.0f);
}

// The first scrolled window that holds `widget`.
inline Gtk::ScrolledWindow* scrollerOf(Gtk::Widget& widget) {
  for (Gtk::Widget* at = widget.get_parent(); at; at = at->get_parent())
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(at)) return scroller;
  return nullptr;
}

}  // namespace NimbrelTest
