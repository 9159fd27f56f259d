/*
 * Puts an icon and a title in one frameless button that runs the given action when clicked; a
 * click does not select it by itself, which is left to setSelected().
 */
#include "app/views/settings_category_button.hpp"

namespace Nimbrel::Views {

SettingsCategoryButton::SettingsCategoryButton(const std::string& icon, std::function<void()> action)
    : icon_(icon, 18) {
  add_css_class("settings-category");
  set_has_frame(false);
  set_hexpand(true);
  title_.set_xalign(0);
  title_.set_hexpand(true);
  row_.append(icon_);
  row_.append(title_);
  set_child(row_);
  signal_clicked().connect(std::move(action));
}

void SettingsCategoryButton::setSelected(bool selected) {
  if (selected) {
    add_css_class("selected");
    // false adds to the current state flags, such as hover and focus, instead of replacing them.
    set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    remove_css_class("selected");
    unset_state_flags(Gtk::StateFlags::SELECTED);
  }
}

}  // namespace Nimbrel::Views
