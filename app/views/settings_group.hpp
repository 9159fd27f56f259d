#pragma once
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace Nimbrel::Views {

// A titled group of rows with an optional footer.
class SettingsGroup : public Gtk::Box {
 public:
  SettingsGroup();
  void setTitle(const std::string& title);
  void setFooter(const std::string& footer);
  void addRow(Gtk::Widget& row);

 private:
  Gtk::Label title_;
  Gtk::Box rows_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label footer_;
};

}  // namespace Nimbrel::Views
