/*
 * Puts an icon and a title, both members of the box, into one vertically centred row.
 */
#include "app/views/lumet_label.hpp"

namespace Nimbrel::Views {

LumetLabel::LumetLabel(const std::string& title, const std::string& icon)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), icon_(icon, 16), title_(title) {
  set_valign(Gtk::Align::CENTER);
  append(icon_);
  append(title_);
}

}  // namespace Nimbrel::Views
