#pragma once
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace Nimbrel::Views {

// A title, a detail line and a trailing control that keeps its natural width.
class SettingsRow : public Gtk::Box {
 public:
  explicit SettingsRow(Gtk::Widget& trailing);
  void setTitle(const std::string& title) { title_.set_text(title); }
  void setDetail(const std::string& detail);

 private:
  Gtk::Box texts_{Gtk::Orientation::VERTICAL, 3};
  Gtk::Label title_;
  Gtk::Label detail_;
};

}  // namespace Nimbrel::Views
