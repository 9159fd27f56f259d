/*
 * Lays out a text column that takes the spare width beside the caller's control; an empty detail
 * line takes no room.
 */
#include "app/views/settings_row.hpp"

namespace Nimbrel::Views {

SettingsRow::SettingsRow(Gtk::Widget& trailing) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 24) {
  add_css_class("settings-row");
  title_.add_css_class("settings-row-title");
  title_.set_xalign(0);
  detail_.add_css_class("settings-row-detail");
  detail_.set_xalign(0);
  detail_.set_wrap(true);
  detail_.set_visible(false);
  texts_.set_hexpand(true);
  texts_.set_valign(Gtk::Align::CENTER);
  texts_.append(title_);
  texts_.append(detail_);
  trailing.set_valign(Gtk::Align::CENTER);
  // Set explicitly, because GTK would otherwise let an expanding child inside the control stretch
  // the control too.
  trailing.set_hexpand(false);
  append(texts_);
  append(trailing);
}

void SettingsRow::setDetail(const std::string& detail) {
  detail_.set_text(detail);
  detail_.set_visible(!detail.empty());
}

}  // namespace Nimbrel::Views
