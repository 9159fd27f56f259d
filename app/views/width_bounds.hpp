#pragma once
// A widget around one child that bounds the child's width: never narrower than a minimum, and
// as wide as a chosen width when its parent has the room. The chosen width is a natural width
// only, so it never holds the window wider than it can be made.
#include <gtkmm/widget.h>

namespace Nimbrel::Views {

class WidthBounds : public Gtk::Widget {
 public:
  // `child` stays owned by the caller and must outlive this widget.
  explicit WidthBounds(Gtk::Widget& child);
  ~WidthBounds() override;
  WidthBounds(const WidthBounds&) = delete;
  WidthBounds& operator=(const WidthBounds&) = delete;

  // At least `minimum` wide (or the child's own minimum when larger); `natural` wide when there
  // is room.
  void setWidths(int minimum, int natural);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  Gtk::Widget& child_;
  int minimum_ = 0;
  int natural_ = 0;
};

}  // namespace Nimbrel::Views
