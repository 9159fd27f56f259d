#pragma once

namespace Gtk {
class Popover;
class Widget;
}  // namespace Gtk

namespace Nimbrel::Views {

// Keeps a popover parented to its owner for the owner's whole life. GTK 4.8 crashes when a
// popover that has just closed is let go of while it is still being laid out, so a menu is
// never unparented on closing; and the C++ object of a widget destroyed by its container goes
// only after GTK has finalised the widget, so the popover is let go of when GTK disposes of the
// owner, not in a destructor. Declare the tie after the popover it holds.
class PopoverTie {
 public:
  PopoverTie(Gtk::Widget& owner, Gtk::Popover& popover);
  ~PopoverTie();
  PopoverTie(const PopoverTie&) = delete;
  PopoverTie& operator=(const PopoverTie&) = delete;

 private:
  static void ownerDisposed(void* tie, struct _GObject* owner);
  void release();

  Gtk::Widget* owner_;
  Gtk::Popover& popover_;
};

}  // namespace Nimbrel::Views
