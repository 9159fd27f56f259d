#pragma once
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/root.h>

#include <functional>
#include <string>

namespace Nimbrel::Views {

// One floating tooltip for every toolbar button of a window, shown at once on hover.
class ToolbarTooltipController {
 public:
  ToolbarTooltipController(Gtk::Widget& host, std::function<void(const std::string&)> trace);
  ~ToolbarTooltipController();
  void show(const std::string& label, const std::string& shortcut, Gtk::Widget& source);
  // Hides when `source` is the current source; with none, always.
  void hide(Gtk::Widget* source = nullptr);
  Gtk::Widget* source() const { return source_; }

 private:
  Gtk::Widget& host_;
  std::function<void(const std::string&)> trace_;
  Gtk::Popover popover_;
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 5};
  Gtk::Label label_;
  Gtk::Label key_;
  Gtk::Widget* source_ = nullptr;
};

}  // namespace Nimbrel::Views
