// The sheet that creates or edits a folder: its name, icon and colour.
#include "app/library/favorite_folder_style.hpp"
#include "app/settings/lumet_theme.hpp"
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
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/signallistitemfactory.h>

#include <set>

namespace Nimbrel::Views {

using Library::FavoriteFolder;

// Folder editor sheet -----------------------------------------------------------------------

namespace {

// Six grid columns of 44 with 12 between them, and 24 on either side.
constexpr int kSheetWidth = 6 * 44 + 5 * 12 + 2 * 24;

// The colour an option's hex draws in; the brand's red when it does not parse.
Window::FolderColor colorOrBrand(const std::string& hex) {
  // The brand's channels are divided by 255 because cairo takes each channel from 0 to 1.
  return Window::folderColor(hex).value_or(Window::FolderColor{
      LumetTheme::brand.red / 255.0, LumetTheme::brand.green / 255.0, LumetTheme::brand.blue / 255.0});
}

// A rounded square path of `size` inset by `inset` on every side.
void roundedSquare(const Cairo::RefPtr<Cairo::Context>& cr, double size, double inset, double radius) {
  // For size 44, inset 1 and radius 7 the sides lie at 1 and 43, and the first arc is centred on
  // (36, 8). The arcs run clockwise from the top right corner; cairo joins each to the next with a
  // straight side, and close_path adds the top one. The new sub-path keeps a line from being drawn
  // in from an earlier point.
  const double a = inset, b = size - inset;
  cr->begin_new_sub_path();
  cr->arc(b - radius, a + radius, radius, -G_PI / 2, 0);
  cr->arc(b - radius, b - radius, radius, 0, G_PI / 2);
  cr->arc(a + radius, b - radius, radius, G_PI / 2, G_PI);
  cr->arc(a + radius, a + radius, radius, G_PI, 3 * G_PI / 2);
  cr->close_path();
}

// The assistive technologies' reading of a tile or swatch: its kind and title, and whether it
// is the one chosen.
void describeOption(Gtk::Widget& widget, const char* kind, const std::string& title, bool selected) {
  // Kind and title are joined first, so L10n::t receives one whole phrase and not two parts.
  setAccessibleLabel(widget, L10n::t(kind + title));
  // This C call takes property and value pairs up to a closing -1, which must stay.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                 L10n::t(selected ? "已选择" : "未选择").c_str(), -1);
}

// An icon option on its rounded tile; selected, the tile takes the chosen colour: the icon in
// it, the square filled with it at 14 % and a 2-point border of it inside the square.
class IconTile : public Gtk::Button {
 public:
  explicit IconTile(const Library::FavoriteFolderIconOption& option) : option_(option), icon_(option.id, 18) {
    add_css_class("style-tile");
    set_has_frame(false);
    face_.add_css_class("style-tile-face");
    face_.set_content_width(kSize);
    face_.set_content_height(kSize);
    // The drawing reads selected_ and color_ at paint time, so a change to either shows only after
    // a redraw is queued.
    face_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
      if (!selected_) return;
      cr->set_source_rgba(color_.red, color_.green, color_.blue, 0.14);
      roundedSquare(cr, kSize, 0, kRadius);
      cr->fill();
      cr->set_source_rgb(color_.red, color_.green, color_.blue);
      cr->set_line_width(2);
      // A 2-wide line covers 1 on either side of its path. Inset by 1, it fills the band from 0 to
      // 2 and is not clipped at the edge; the radius of 7 makes its outer edge follow the fill's
      // radius of 8.
      roundedSquare(cr, kSize, 1, kRadius - 1);
      cr->stroke();
    });
    icon_.set_halign(Gtk::Align::CENTER);
    icon_.set_valign(Gtk::Align::CENTER);
    layers_.set_child(face_);
    layers_.add_overlay(icon_);
    set_child(layers_);
    set_tooltip_text(option.title);
  }

  const std::string& id() const { return option_.id; }

  // The colour comes with every call, even for a tile that is not selected, so one pass over the
  // tiles also recolours the chosen one when only the colour has changed.
  void setSelected(bool selected, Window::FolderColor color) {
    selected_ = selected;
    color_ = color;
    setClass(*this, "selected", selected);
    if (selected)
      icon_.setTint(color.red, color.green, color.blue);
    else
      icon_.setTint(-1, 0, 0);
    describeOption(*this, "图标：", option_.title, selected);
    face_.queue_draw();
  }

 private:
  static constexpr int kSize = 44;
  static constexpr double kRadius = 8;
  // A copy, so the tile does not depend on the list it was built from.
  Library::FavoriteFolderIconOption option_;
  Gtk::Overlay layers_;
  Gtk::DrawingArea face_;
  LumetIcon icon_;
  bool selected_ = false;
  Window::FolderColor color_{};
};

// A filled circle of `color`, with a ring and a check mark while selected.
class Swatch : public Gtk::DrawingArea {
 public:
  Swatch(Window::FolderColor color, bool darkCheck) : color_(color), darkCheck_(darkCheck) {
    set_content_width(44);
    set_content_height(44);
    // In the 44-point square the ring covers radii 19 to 21 and the disc ends at 16, which leaves
    // a gap of 3 between them and 1 outside the ring.
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
      const double cx = width / 2.0, cy = height / 2.0;
      cr->set_source_rgb(color_.red, color_.green, color_.blue);
      if (selected_) {
        cr->set_line_width(2);
        cr->arc(cx, cy, 20, 0, 2 * G_PI);
        cr->stroke();
      }
      // Stroking the ring has cleared the path, so this arc starts afresh and the fill covers the
      // disc alone.
      cr->arc(cx, cy, 16, 0, 2 * G_PI);
      cr->fill();
      if (selected_) {
        if (darkCheck_)
          cr->set_source_rgba(0x1D / 255.0, 0x1D / 255.0, 0x1F / 255.0, 0.78);
        else
          cr->set_source_rgb(1, 1, 1);
        cr->set_line_width(2);
        // With the centre at (22, 22) the mark runs from (17, 22) down to (20.5, 25.5) and up to
        // (27.5, 18). It comes last so that it lies over the disc.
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

// The state of one open sheet. `icon` and `color` hold the choice, the entry holds the name, and
// handlers change one of these and then call refresh, which brings the widgets into line. An empty
// `folder` means a new one is being created; otherwise it is a copy of the one being edited.
struct FolderSheet {
  // Held by reference, so the store must outlive the sheet.
  Library::FavoritesStore& favorites;
  std::optional<FavoriteFolder> folder;
  std::function<void(const std::string&)> didSave;
  Gtk::Window& window;
  // Declared before the widget references below, because members are initialised in this order and
  // each of them is looked up in the tree.
  Glib::RefPtr<Gtk::Builder> tree = viewTree("folder_name_sheet.ui");
  Gtk::Entry& name = treeWidget<Gtk::Entry>(tree, "name");
  Gtk::Label& nameMessage = treeWidget<Gtk::Label>(tree, "name-message");
  Gtk::Label& storeMessage = treeWidget<Gtk::Label>(tree, "store-message");
  Gtk::Button& save = treeWidget<Gtk::Button>(tree, "save");
  Gtk::Button& cancel = treeWidget<Gtk::Button>(tree, "cancel");
  // The choice a new folder starts with; editing replaces both before the first refresh.
  std::string icon = "playlist";
  std::string color = "#FF3158";
  // Plain pointers to managed widgets: the flow box they are appended to owns them, and these
  // lists only reach them for refresh.
  std::vector<IconTile*> tiles;
  struct SwatchButton {
    Library::FavoriteFolderColorOption option;
    Gtk::Button* button;
    Swatch* swatch;
  };
  std::vector<SwatchButton> swatches;
  sigc::connection storeChanged;

  FolderSheet(Gtk::Window& w, Library::FavoritesStore& f, std::optional<FavoriteFolder> fo,
              std::function<void(const std::string&)> d)
      : favorites(f), folder(std::move(fo)), didSave(std::move(d)), window(w) {}
  // The store's handler refers to this sheet, and the store can outlive it, so the connection must
  // end here.
  ~FolderSheet() { storeChanged.disconnect(); }

  std::optional<std::string> nameError() const {
    // An edited folder passes its own id, so the store can tell it from the others when it checks
    // the name.
    return favorites.nameError(name.get_text().raw(), folder ? std::optional(folder->id) : std::nullopt);
  }

  void refresh() {
    const auto error = nameError();
    nameMessage.set_text(error.value_or(""));
    // An empty field shows no complaint, yet its error still disables the save button.
    nameMessage.set_visible(error && !name.get_text().empty());
    save.set_sensitive(!error);
    storeMessage.set_text(favorites.errorMessage().value_or(""));
    storeMessage.set_visible(favorites.errorMessage().has_value());
    const Window::FolderColor chosen = colorOrBrand(color);
    // Each tile is updated, not just the two whose state changed, since a new colour must also
    // reach the tile that stays selected.
    for (IconTile* tile : tiles) tile->setSelected(tile->id() == icon, chosen);
    for (const SwatchButton& s : swatches) {
      // The match is on exact text: "#ff3158" would not select an option written "#FF3158".
      const bool on = s.option.hex == color;
      s.swatch->setSelected(on);
      describeOption(*s.button, "颜色：", s.option.title, on);
    }
  }

  void submit() {
    // Enter in the name field comes here without passing through the save button, so its disabled
    // state is no protection and the name is checked again.
    if (nameError()) return;
    const std::string text = name.get_text().raw();
    if (!folder) {
      // Without an id nothing was created: the sheet stays open with its entries intact. On
      // success the caller hears the id first and closing comes last, after which nothing here
      // touches the sheet.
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
  // The holder goes to makeSheet empty, because the sheet needs the window that call returns, and
  // is filled straight after. The handlers below capture the sheet by plain reference, so it must
  // live as long as they can run. Held as void, it still runs ~FolderSheet when released.
  auto keep = std::make_shared<std::shared_ptr<void>>();
  Gtk::Window& window = makeSheet(parent, kSheetWidth, keep);
  auto sheet = std::make_shared<FolderSheet>(window, favorites, std::move(folder), std::move(didSave));
  *keep = sheet;
  FolderSheet& s = *sheet;
  // The `folder` parameter has been moved from by now; read s.folder from here on.
  const std::string title = L10n::t(s.folder ? "编辑收藏夹" : "新建收藏夹");
  window.set_title(title);
  treeWidget<Gtk::Label>(s.tree, "title").set_text(title);
  // The saved values go in before any signal is connected, so setting the name does not start a
  // refresh while the tiles are still missing.
  if (s.folder) {
    s.name.set_text(s.folder->name);
    s.icon = Window::folderIconName(s.folder->iconName, s.folder->name);
    s.color = Window::editorColorHex(s.folder->colorHex);
  }
  auto& icons = treeWidget<Gtk::FlowBox>(s.tree, "icons");
  for (const auto& option : Library::FavoriteFolderStyle::iconOptions()) {
    auto* tile = Gtk::make_managed<IconTile>(option);
    // The handler takes its own copy of the id, as `option` is a reference that ends with the
    // loop.
    const std::string id = option.id;
    tile->signal_clicked().connect([&s, id] {
      s.icon = id;
      s.refresh();
    });
    s.tiles.push_back(tile);
    icons.append(*tile);
  }
  auto& colors = treeWidget<Gtk::FlowBox>(s.tree, "colors");
  for (const auto& option : Library::FavoriteFolderStyle::colorOptions()) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("style-tile");
    button->set_has_frame(false);
    auto* swatch = Gtk::make_managed<Swatch>(colorOrBrand(option.hex), option.usesDarkCheckmark);
    button->set_child(*swatch);
    button->set_tooltip_text(option.title);
    const std::string hex = option.hex;
    button->signal_clicked().connect([&s, hex] {
      s.color = hex;
      s.refresh();
    });
    // The button carries the accessible description and the swatch the drawing, so refresh needs
    // both along with the option.
    s.swatches.push_back({option, button, swatch});
    colors.append(*button);
  }

  s.cancel.signal_clicked().connect([&s] { s.window.close(); });
  s.save.signal_clicked().connect([&s] { s.submit(); });
  s.name.signal_changed().connect([&s] { s.refresh(); });
  s.name.signal_activate().connect([&s] { s.submit(); });
  // A change in the store can make the typed name valid or invalid, or bring an error message,
  // while the sheet is open.
  s.storeChanged = favorites.changed.connect([&s] { s.refresh(); });
  window.set_child(treeWidget<Gtk::Box>(s.tree, "column"));
  window.set_default_widget(s.save);
  // The first pass marks the starting choice and sets the save button before the window appears.
  s.refresh();
  window.present();
  s.name.grab_focus();
}

}  // namespace Nimbrel::Views
