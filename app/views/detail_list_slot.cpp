#include "app/views/detail_list_slot.hpp"

#include <gtkmm/layoutmanager.h>

#include <algorithm>

namespace Nimbrel::Views {

// Gives a slot's block the column's width (or the block's minimum, when that is wider),
// whatever its natural width, in a row as wide as the list's content.
class SlotLayout : public Gtk::LayoutManager {
 public:
  static Glib::RefPtr<SlotLayout> create() { return Glib::make_refptr_for_instance(new SlotLayout()); }
  void setWidths(int column, int row) {
    column = std::max(column, 0);
    row = std::max(row, column);
    if (column == column_ && row == row_) return;
    column_ = column;
    row_ = row;
    layout_changed();
  }

 protected:
  SlotLayout() : Glib::ObjectBase("NimbrelDetailSlotLayout") {}

  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
  }
  void measure_vfunc(const Gtk::Widget& slot, Gtk::Orientation orientation, int, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    Gtk::Widget* block = const_cast<Gtk::Widget&>(slot).get_first_child();
    if (!block || !block->get_visible()) return;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      // No minimum: the column follows the page's width, and a minimum made from the width
      // the page had would keep the page from ever getting narrower than that.
      natural = std::max(row_, blockWidth(*block));
      return;
    }
    int b1 = 0, b2 = 0;
    block->measure(Gtk::Orientation::VERTICAL, blockWidth(*block), minimum, natural, b1, b2);
  }
  void allocate_vfunc(const Gtk::Widget& slot, int, int height, int) override {
    Gtk::Widget* block = const_cast<Gtk::Widget&>(slot).get_first_child();
    if (block && block->get_visible()) block->size_allocate(Gtk::Allocation(0, 0, blockWidth(*block), height), -1);
  }

 private:
  int blockWidth(Gtk::Widget& block) const {
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    block.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    return std::max(column_, minimum);
  }

  int column_ = 0, row_ = 0;
};

Slot::Slot() : layout_(SlotLayout::create()) { set_layout_manager(layout_); }

Slot::~Slot() = default;

void Slot::setWidths(int column, int row) { layout_->setWidths(column, row); }

void Slot::hold(Gtk::Widget& block) {
  if (held_ == &block && block.get_parent() == this) return;
  release();
  if (auto* other = dynamic_cast<Slot*>(block.get_parent())) other->release();
  prepend(block);
  held_ = &block;
}

void Slot::release() {
  if (held_ && held_->get_parent() == this) remove(*held_);
  held_ = nullptr;
}

}  // namespace Nimbrel::Views
