#pragma once
#include "app/views/lumet_icon.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace Nimbrel::Views {

// An icon at 16 and a title, side by side with 8 between them.
class LumetLabel : public Gtk::Box {
 public:
  LumetLabel(const std::string& title, const std::string& icon);
  void setTitle(const std::string& title) { title_.set_text(title); }

 private:
  LumetIcon icon_;
  Gtk::Label title_;
};

}  // namespace Nimbrel::Views
