#pragma once
// How the detail page scrolls besides its list's own scrolling: the wheel over the widgets that
// float above the list, and the eased way back to the top.
#include <glibmm/refptr.h>

#include <functional>

typedef unsigned int guint;

namespace Gtk {
class Adjustment;
class Widget;
}  // namespace Gtk

namespace Nimbrel::Views {

// Wheel events over `floating` scroll the page's `adjustment` (a step of the page size's 2/3
// power, as GTK's own lists scroll) while `applies` answers true.
void scrollPageWithWheel(Gtk::Widget& floating, std::function<Glib::RefPtr<Gtk::Adjustment>()> adjustment,
                         std::function<bool()> applies);

// Brings an adjustment back to 0, eased over 280 ms on `ticker`'s frame clock, or at once
// when the system asks for no animations.
class ScrollToTop {
 public:
  explicit ScrollToTop(Gtk::Widget& ticker) : ticker_(ticker) {}
  ~ScrollToTop();
  ScrollToTop(const ScrollToTop&) = delete;
  ScrollToTop& operator=(const ScrollToTop&) = delete;

  void start(const Glib::RefPtr<Gtk::Adjustment>& adjustment);

 private:
  void stop();

  Gtk::Widget& ticker_;
  guint tick_ = 0;
};

}  // namespace Nimbrel::Views
