// The sheet that creates or edits a folder: its name, icon and colour.
#include "app/library/favorite_folder_style.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/folder_view_helpers.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/popover_tie.hpp"
#include "app/views/view_resources.hpp"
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

// Folder editor sheet -----------------------------------------------------------------------

namespace {

// A filled circle of `color`, with a ring and a check mark while selected.
class Swatch : public Gtk::DrawingArea {
 public:
  Swatch(Window::FolderColor color, bool darkCheck) : color_(color), darkCheck_(darkCheck) {
    set_content_width(44);
    set_content_height(44);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
      const double cx = width / 2.0, cy = height / 2.0;
      cr->set_source_rgb(color_.red, color_.green, color_.blue);
      if (selected_) {
        cr->set_line_width(2);
        cr->arc(cx, cy, 19, 0, 2 * G_PI);
        cr->stroke();
      }
      cr->arc(cx, cy, 16, 0, 2 * G_PI);
      cr->fill();
      if (selected_) {
        if (darkCheck_)
          cr->set_source_rgba(0x1D / 255.0, 0x1D / 255.0, 0x1F / 255.0, 0.78);
        else
          cr->set_source_rgb(1, 1, 1);
        cr->set_line_width(2);
        cr->move_to(cx - 5, cy);
        cr->line_to(cx - 1.5, cy + 3.5);
        cr->line_to(cx + 5.5, cy - 4);
        cr->stroke();
      }
    });
  }
  void setSelected(bool selected) {
    selected_ = selected;
    queue_draw();
  }

 private:
  Window::FolderColor color_;
  bool darkCheck_;
  bool selected_ = false;
};

struct FolderSheet {
  Library::FavoritesStore& favorites;
  std::optional<FavoriteFolder> folder;
  std::function<void(const std::string&)> didSave;
  Gtk::Window& window;
  Glib::RefPtr<Gtk::Builder> tree = viewTree("folder_name_sheet.ui");
  Gtk::Entry& name = treeWidget<Gtk::Entry>(tree, "name");
  Gtk::Label& nameMessage = treeWidget<Gtk::Label>(tree, "name-message");
  Gtk::Label& storeMessage = treeWidget<Gtk::Label>(tree, "store-message");
  Gtk::Button& save = treeWidget<Gtk::Button>(tree, "save");
  Gtk::Button& cancel = treeWidget<Gtk::Button>(tree, "cancel");
  std::string icon = "playlist";
  std::string color = "#FF3158";
  std::vector<std::pair<std::string, Gtk::Button*>> tiles;
  std::vector<std::pair<std::string, Swatch*>> swatches;
  sigc::connection storeChanged;

  FolderSheet(Gtk::Window& w, Library::FavoritesStore& f, std::optional<FavoriteFolder> fo,
              std::function<void(const std::string&)> d)
      : favorites(f), folder(std::move(fo)), didSave(std::move(d)), window(w) {}
  ~FolderSheet() { storeChanged.disconnect(); }

  std::optional<std::string> nameError() const {
    return favorites.nameError(name.get_text().raw(), folder ? std::optional(folder->id) : std::nullopt);
  }

  void refresh() {
    const auto error = nameError();
    nameMessage.set_text(error.value_or(""));
    nameMessage.set_visible(error && !name.get_text().empty());
    save.set_sensitive(!error);
    storeMessage.set_text(favorites.errorMessage().value_or(""));
    storeMessage.set_visible(favorites.errorMessage().has_value());
    const auto selectedColor = Window::folderColor(color);
    for (auto& [id, tile] : tiles) {
      auto* glyph = dynamic_cast<LumetIcon*>(tile->get_child());
      const bool on = id == icon;
      setClass(*tile, "selected", on);
      if (glyph) {
        if (on && selectedColor)
          glyph->setTint(selectedColor->red, selectedColor->green, selectedColor->blue);
        else
          glyph->setTint(-1, 0, 0);
      }
    }
    for (auto& [hex, swatch] : swatches) swatch->setSelected(hex == color);
  }

  void submit() {
    if (nameError()) return;
    const std::string text = name.get_text().raw();
    if (!folder) {
      if (const auto id = favorites.createFolder(text, icon, color)) {
        didSave(*id);
        window.close();
      }
    } else if (favorites.updateFolder(folder->id, text, icon, color)) {
      didSave(folder->id);
      window.close();
    }
  }
};

}  // namespace

void presentFolderNameSheet(Gtk::Window& parent, Library::FavoritesStore& favorites,
                            std::optional<FavoriteFolder> folder, std::function<void(const std::string&)> didSave) {
  auto keep = std::make_shared<std::shared_ptr<void>>();
  Gtk::Window& window = makeSheet(parent, 420, keep);
  auto sheet = std::make_shared<FolderSheet>(window, favorites, std::move(folder), std::move(didSave));
  *keep = sheet;
  FolderSheet& s = *sheet;
  const std::string title = L10n::t(s.folder ? "编辑收藏夹" : "新建收藏夹");
  window.set_title(title);
  treeWidget<Gtk::Label>(s.tree, "title").set_text(title);
  if (s.folder) {
    s.name.set_text(s.folder->name);
    s.icon = Window::folderIconName(s.folder->iconName, s.folder->name);
    s.color = Window::editorColorHex(s.folder->colorHex);
  }
  auto& icons = treeWidget<Gtk::FlowBox>(s.tree, "icons");
  for (const auto& option : Library::FavoriteFolderStyle::iconOptions()) {
    auto* tile = Gtk::make_managed<Gtk::Button>();
    tile->add_css_class("style-tile");
    tile->set_child(*Gtk::make_managed<LumetIcon>(option.id, 18));
    tile->set_tooltip_text(option.title);
    setAccessibleLabel(*tile, option.title);
    const std::string id = option.id;
    tile->signal_clicked().connect([&s, id] {
      s.icon = id;
      s.refresh();
    });
    s.tiles.emplace_back(option.id, tile);
    icons.append(*tile);
  }
  auto& colors = treeWidget<Gtk::FlowBox>(s.tree, "colors");
  for (const auto& option : Library::FavoriteFolderStyle::colorOptions()) {
    const auto rgb = Window::folderColor(option.hex).value_or(Window::FolderColor{0.9, 0.04, 0.12});
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("style-tile");
    button->set_has_frame(false);
    auto* swatch = Gtk::make_managed<Swatch>(rgb, option.usesDarkCheckmark);
    button->set_child(*swatch);
    button->set_tooltip_text(option.title);
    setAccessibleLabel(*button, option.title);
    const std::string hex = option.hex;
    button->signal_clicked().connect([&s, hex] {
      s.color = hex;
      s.refresh();
    });
    s.swatches.emplace_back(option.hex, swatch);
    colors.append(*button);
  }
  s.cancel.signal_clicked().connect([&s] { s.window.close(); });
  s.save.signal_clicked().connect([&s] { s.submit(); });
  s.name.signal_changed().connect([&s] { s.refresh(); });
  s.name.signal_activate().connect([&s] { s.submit(); });
  s.storeChanged = favorites.changed.connect([&s] { s.refresh(); });
  window.set_child(treeWidget<Gtk::Box>(s.tree, "column"));
  window.set_default_widget(s.save);
  s.refresh();
  window.present();
  s.name.grab_focus();
}

}  // namespace Nimbrel::Views
