#pragma once
// Two widgets side by side where the row has the room for both, one below the other where it
// has not: a page header's picture and its texts. The row asks only for the wider of the two,
// so a narrow window keeps its width and the header stacks instead.
#include <gtkmm/widget.h>

namespace Nimbrel::Views {

class StackingRow : public Gtk::Widget {
 public:
  // `leading` and `trailing` stay owned by the caller and must outlive this row. They sit
  // side by side, `spacing` apart, while the trailing one gets at least `trailingWidth`.
  StackingRow(Gtk::Widget& leading, Gtk::Widget& trailing, int spacing, int trailingWidth);
  ~StackingRow() override;
  StackingRow(const StackingRow&) = delete;
  StackingRow& operator=(const StackingRow&) = delete;

  // Whether a row `width` wide puts its two widgets side by side.
  bool sideBySide(int width) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  int leadingWidth(int width) const;

  Gtk::Widget& leading_;
  Gtk::Widget& trailing_;
  int spacing_;
  int trailingWidth_;
};

}  // namespace Nimbrel::Views
