// The sheet that picks the folders holding a video.
#include "app/library/favorite_folder_style.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/folder_view_helpers.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_label.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/popover_tie.hpp"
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

#include <set>

namespace Nimbrel::Views {

using Library::FavoriteFolder;

// Save-to-folders picker ---------------------------------------------------------------------

namespace {

// The state of one open sheet. The selection holds the ids of the ticked folders and is only a
// draft: the store learns of it when the user saves.
struct Picker {
  Library::FavoritesStore& favorites;
  Library::FavoriteVideo video;
  Gtk::Window& window;
  std::set<std::string> selection;
  Gtk::ListBox list;
  Gtk::Label message;
  sigc::connection storeChanged;

  Picker(Gtk::Window& w, Library::FavoritesStore& f, Library::FavoriteVideo v)
      : favorites(f), video(std::move(v)), window(w) {}
  // The store can outlive the sheet, so its signal must stop calling into this object.
  ~Picker() { storeChanged.disconnect(); }

  // Throws the rows away and makes them anew from the store's folders and the draft selection, so
  // ticks survive changes in the store.
  void rebuild() {
    while (Gtk::Widget* row = list.get_first_child()) list.remove(*row);
    for (const FavoriteFolder& folder : favorites.folders()) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->add_css_class("sidebar-row");
      const bool on = selection.contains(folder.id);
      setClass(*button, "selected", on);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
      auto* icon = Gtk::make_managed<LumetIcon>(Window::folderIconName(folder.iconName, folder.name), 18);
      tintIcon(*icon, folder.colorHex);
      auto* name = Gtk::make_managed<Gtk::Label>(folder.name);
      name->set_ellipsize(Pango::EllipsizeMode::END);
      row->append(*icon);
      row->append(*name);
      row->append(spacer());
      auto* check = Gtk::make_managed<LumetIcon>("check", 16);
      // An unticked mark turns transparent instead of hidden, so it keeps its space and the row's
      // layout doesn't shift.
      check->set_opacity(on ? 1 : 0);
      row->append(*check);
      button->set_child(*row);
      setAccessibleLabel(*button, folder.name);
      // The tick is only drawn, so the checked state is also given to assistive technologies.
      gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_CHECKED,
                                  on ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
      // The handler keeps the id by value, since the folder reference belongs to the store's list
      // and may not last until the click.
      const std::string id = folder.id;
      button->signal_clicked().connect([this, id] {
        // Toggles: erase returns 0 when the id wasn't selected, and only then is it inserted.
        if (!selection.erase(id)) selection.insert(id);
        // Put off until the main loop is idle, because the rebuild removes the very button whose
        // click is being handled.
        Glib::signal_idle().connect_once([this] { rebuild(); });
      });
      list.append(*button);
    }
    message.set_text(favorites.errorMessage().value_or(""));
    message.set_visible(favorites.errorMessage().has_value());
  }
};

}  // namespace

void presentFavoritePicker(Gtk::Window& parent, Library::FavoritesStore& favorites, Library::FavoriteVideo video) {
  // Starts empty because of a circular need: makeSheet takes the holder and returns the window,
  // and the Picker needs that window. It is filled once the Picker exists; the handlers below hold
  // only a plain reference to it.
  auto keep = std::make_shared<std::shared_ptr<void>>();
  Gtk::Window& window = makeSheet(parent, 380, keep);
  auto picker = std::make_shared<Picker>(window, favorites, std::move(video));
  *keep = picker;
  Picker& p = *picker;
  // Ticks the folders that hold the video already. With the video in the first and third of three
  // folders, the draft starts with those two ids, and saving it untouched asks for the same
  // membership.
  for (const FavoriteFolder& folder : favorites.folders())
    for (const auto& v : folder.videos)
      if (v.id == p.video.id) p.selection.insert(folder.id);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
  column->add_css_class("sheet");
  window.set_title(L10n::t("保存到收藏夹"));
  column->append(sheetLabel(L10n::t("保存到收藏夹"), "section-title"));
  column->append(sheetLabel(p.video.title, "lumet-caption"));
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // The list is as high as its rows up to 240, and scrolls beyond that.
  scroller->set_max_content_height(240);
  scroller->set_propagate_natural_height(true);
  p.list.set_selection_mode(Gtk::SelectionMode::NONE);
  p.list.add_css_class("lumet-canvas");
  scroller->set_child(p.list);
  column->append(*scroller);
  auto* create = Gtk::make_managed<Gtk::Button>();
  styleLumetButton(*create, LumetButtonVariant::ghost, true);
  create->set_child(*Gtk::make_managed<LumetLabel>(L10n::t("新建收藏夹"), "plus"));
  create->set_sensitive(favorites.isLoaded());
  // A folder made from here is ticked at once. The rebuild is needed even if the store's signal
  // has already drawn the new row, since its id wasn't selected then.
  create->signal_clicked().connect([&p] {
    presentFolderNameSheet(p.window, p.favorites, std::nullopt, [&p](const std::string& id) {
      p.selection.insert(id);
      p.rebuild();
    });
  });
  column->append(*create);
  p.message.add_css_class("lumet-caption");
  p.message.set_wrap(true);
  p.message.set_xalign(0);
  column->append(p.message);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::END);
  auto* cancel = Gtk::make_managed<Gtk::Button>(L10n::t("取消"));
  auto* save = Gtk::make_managed<Gtk::Button>(L10n::t("保存"));
  styleLumetButton(*cancel, LumetButtonVariant::secondary, true);
  styleLumetButton(*save, LumetButtonVariant::primary, true);
  cancel->signal_clicked().connect([&p] { p.window.close(); });
  // Hands over the whole set of ticked folders. The sheet closes only on success; otherwise it
  // stays open with the draft intact for another try.
  save->signal_clicked().connect([&p] {
    if (p.favorites.setMembership(p.video, p.selection)) p.window.close();
  });
  buttons->append(*cancel);
  buttons->append(*save);
  column->append(*buttons);
  // Folders changed elsewhere while the sheet is open show up in it, along with the store's error
  // message if there is one.
  p.storeChanged = favorites.changed.connect([&p] { p.rebuild(); });
  window.set_child(*column);
  // The first fill; it comes after the selection is prepared so that the right rows start ticked.
  p.rebuild();
  // Makes saving the window's default action, the one Enter can trigger.
  window.set_default_widget(*save);
  window.present();
}

}  // namespace Nimbrel::Views
