#pragma once
#include <gtkmm/scrolledwindow.h>
#include <sigc++/signal.h>

namespace Nimbrel::Views {

// A scrolled window that tells its size on every allocation. The detail page's overlay
// allocates it its own whole size through the overlay's layout manager, and a first layout at
// size 0 asks no child for its position, so neither of those can be where the size is learnt.
class SizedScroller : public Gtk::ScrolledWindow {
 public:
  // Emitted with the width and height before the children are allocated.
  sigc::signal<void(int, int)>& signal_allocated() { return allocated_; }

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override {
    allocated_.emit(width, height);
    Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
  }

 private:
  sigc::signal<void(int, int)> allocated_;
};

}  // namespace Nimbrel::Views
