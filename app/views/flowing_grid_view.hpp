#pragma once
#include <gtkmm/gridview.h>

namespace Nimbrel::Views {

// A grid of cards inside a page that scrolls as a whole: it tells GTK that its height depends
// on its width, so it is measured for the columns it shows (a plain grid view is measured as
// one column there, and takes that height).
class FlowingGridView : public Gtk::GridView {
 public:
  FlowingGridView(const Glib::RefPtr<Gtk::SelectionModel>& model = {},
                  const Glib::RefPtr<Gtk::ListItemFactory>& factory = {})
      : Gtk::GridView(model, factory) {}

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }
};

}  // namespace Nimbrel::Views
