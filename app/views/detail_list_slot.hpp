#pragma once
// A slot of the detail page's list: one of the page's blocks or one of its comment rows, lent
// to it while bound, exactly as wide as its column.
#include <glibmm/refptr.h>
#include <gtkmm/box.h>

#include <string>

namespace Nimbrel::Views {

class SlotLayout;

class Slot : public Gtk::Box {
 public:
  Slot();
  ~Slot() override;
  std::string key;
  // The column's width and the list's content width.
  void setWidths(int column, int row);
  // Takes `block` from the slot that holds it, if any.
  void hold(Gtk::Widget& block);
  void release();

 private:
  Glib::RefPtr<SlotLayout> layout_;
  Gtk::Widget* held_ = nullptr;
};

}  // namespace Nimbrel::Views
