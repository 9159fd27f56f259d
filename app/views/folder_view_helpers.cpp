/*
 * Tints icons, toggles style classes, and builds the spacer, the labels and the modal window that
 * sheets are put together from. The spacer and the label are managed, so the container they are
 * added to frees them, while a sheet deletes itself once it is asked to close. The caller puts the
 * sheet's state into `keep`, which is emptied after the window is deleted.
 */
#include "app/views/folder_view_helpers.hpp"

#include "app/views/lumet_icon.hpp"
#include "app/window/window_rules.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/listbox.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/noselection.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/signallistitemfactory.h>

namespace Nimbrel::Views {

void tintIcon(LumetIcon& icon, const std::optional<std::string>& colorHex) {
  // Both branches set the tint, so an icon used again for another folder does not keep the last
  // colour.
  if (const auto color = Window::folderColor(colorHex))
    icon.setTint(color->red, color->green, color->blue);
  else
    icon.setTint(-1, 0, 0);
}

void setClass(Gtk::Widget& widget, const char* name, bool on) {
  if (on)
    widget.add_css_class(name);
  else
    widget.remove_css_class(name);
}

Gtk::Box& spacer() {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  return *box;
}

Gtk::Window& makeSheet(Gtk::Window& parent, int width, const std::shared_ptr<std::shared_ptr<void>>& keep) {
  auto* sheet = new Gtk::Window();
  sheet->set_transient_for(parent);
  sheet->set_modal(true);
  sheet->set_resizable(false);
  sheet->set_default_size(width, -1);
  sheet->set_title("");
  sheet->add_css_class("lumet-canvas");
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [sheet](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        sheet->close();
        return true;
      },
      false);
  sheet->add_controller(keys);
  sheet->signal_close_request().connect(
      [sheet, keep] {
        sheet->set_visible(false);
        // The delete waits for an idle turn because the window is still emitting its close signal
        // here. It comes before the reset, as handlers in the window's widgets may refer to what
        // `keep` holds.
        Glib::signal_idle().connect_once([sheet, keep] {
          delete sheet;
          keep->reset();
        });
        return true;
      },
      false);
  return *sheet;
}

Gtk::Label& sheetLabel(const std::string& text, const char* cssClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class(cssClass);
  label->set_xalign(0);
  label->set_wrap(true);
  return *label;
}

}  // namespace Nimbrel::Views
