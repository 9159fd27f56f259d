#pragma once
#include "app/views/lumet_icon.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace Nimbrel::Views {

// The settings sidebar's item: icon at 18, title, the whole row clickable.
class SettingsCategoryButton : public Gtk::Button {
 public:
  SettingsCategoryButton(const std::string& icon, std::function<void()> action);
  void setTitle(const std::string& title) { title_.set_text(title); }
  void setSelected(bool selected);

 private:
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
  LumetIcon icon_;
  Gtk::Label title_;
};

}  // namespace Nimbrel::Views
