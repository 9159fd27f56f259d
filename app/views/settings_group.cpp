/*
 * Stacks a title, a box of rows and a footer; both labels start hidden and show only while they
 * have text, so an unused one takes no space.
 */
#include "app/views/settings_group.hpp"

namespace Nimbrel::Views {

SettingsGroup::SettingsGroup() : Gtk::Box(Gtk::Orientation::VERTICAL, 6) {
  title_.add_css_class("settings-group-title");
  title_.set_xalign(0);
  footer_.add_css_class("settings-group-footer");
  footer_.set_xalign(0);
  footer_.set_wrap(true);
  title_.set_visible(false);
  footer_.set_visible(false);
  append(title_);
  append(rows_);
  append(footer_);
}

void SettingsGroup::setTitle(const std::string& title) {
  title_.set_text(title);
  title_.set_visible(!title.empty());
}

void SettingsGroup::setFooter(const std::string& footer) {
  footer_.set_text(footer);
  footer_.set_visible(!footer.empty());
}

// Rows have their own box, so one added later still stands above the footer.
void SettingsGroup::addRow(Gtk::Widget& row) { rows_.append(row); }

}  // namespace Nimbrel::Views
