// The folders of the main window: the sidebar with its rows, drags and menus, the folder
// editor sheet and the save-to-folders picker.
#include "app/library/favorite_folder_style.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/popover_tie.hpp"
#include "app/window/folder_drag_payload.hpp"
#include "app/window/window_rules.hpp"

#include "app/views/hint_badge.hpp"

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

namespace {

using Library::FavoriteFolder;

// Folder drags carry their payload in a type of this program only, so that nothing dropped
// from elsewhere reaches the folders.
GType folderDragType() {
  // The static runs the registration once, since GLib refuses a second type of the same name.
  // Values of this type own their text: each copy is a g_strdup, released with g_free.
  static const GType type = g_boxed_type_register_static(
      "NimbrelFolderDragPayload", [](gpointer text) -> gpointer { return g_strdup(static_cast<const char*>(text)); },
      g_free);
  return type;
}

// Both branches set the tint, since a sidebar row's icon passes from folder to folder and would
// otherwise keep the last colour. folder_view_helpers.cpp has a function of the same name and
// body; including its header here would make the plain calls ambiguous.
void tintIcon(LumetIcon& icon, const std::optional<std::string>& colorHex) {
  if (const auto color = Window::folderColor(colorHex))
    icon.setTint(color->red, color->green, color->blue);
  else
    icon.setTint(-1, 0, 0);
}

// Sets the state outright instead of flipping it, so a refresh can repeat the same call without
// changing the outcome.
void setClass(Gtk::Widget& widget, const char* name, bool on) {
  if (on)
    widget.add_css_class(name);
  else
    widget.remove_css_class(name);
}

// Takes up the free width of a horizontal row and so pushes whatever is appended after it to the
// far edge.
Gtk::Box& spacer() {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  return *box;
}

// Wraps a folder id in a GObject, because a Gio::ListStore can hold nothing else. It carries no
// name or colour: a row looks those up in the store at each refresh, so a renamed folder needs no
// new item.
class FolderItem : public Glib::Object {
 public:
  static Glib::RefPtr<FolderItem> create(std::string id) {
    // The new object comes with one reference, which this call takes over without adding another.
    return Glib::make_refptr_for_instance(new FolderItem(std::move(id)));
  }
  std::string id;

 private:
  explicit FolderItem(std::string i) : id(std::move(i)) {}
};

}  // namespace

// Sidebar ---------------------------------------------------------------------------------

struct FavoritesSidebar::Rows {
  class Row;
  WindowContext& context;
  // The links to the store, the model and the hints, whose handlers hold a plain reference to this
  // struct. The destructor cuts them before the widgets below are destroyed, so a later signal
  // can't reach a sidebar that is gone.
  std::vector<sigc::connection> connections;
  ~Rows() {
    for (auto& c : connections) c.disconnect();
  }
  Gtk::Box top{Gtk::Orientation::VERTICAL, 6};
  Gtk::Button home;
  LumetIcon homeIcon{"house", 18};
  Gtk::Label homeLabel;
  HintBadge homeBadge{"1"};
  // What the list view shows, one item for each id in `shownIDs` and in the same order. Replace
  // both together, as refresh() does.
  Glib::RefPtr<Gio::ListStore<FolderItem>> items = Gio::ListStore<FolderItem>::create();
  Gtk::ScrolledWindow scroller;
  Gtk::Box endTarget;
  Gtk::Button reload;
  Gtk::Button newFolder;
  LumetIcon newIcon{"plus", 16};
  Gtk::Label newLabel;
  HintBadge newBadge{"N"};
  Gtk::Button settings;
  LumetIcon settingsIcon{"gear-six", 16};
  Gtk::Label settingsLabel;
  HintBadge settingsBadge{","};
  // The rows that stand for a folder at present. The list view reuses its rows, so Row::bind()
  // enters a row here and Row::unbind() takes it out; the pointers own nothing.
  std::set<Row*> bound;
  // The ids at the last change of the list, in display order. refresh() compares against them, and
  // the last one is the anchor for drops below the list.
  std::vector<std::string> shownIDs;
  // Read together with `draggedID`: a row is marked as dragged when a drag is active and the id is
  // its own. A drop clears this flag at once, while the id may stay until endDrag().
  bool dragActive = false;
  std::optional<std::string> draggedID;

  explicit Rows(WindowContext& c) : context(c) {}
  // Brings the list in line with the store's folders and then calls refreshRows().
  void refresh();
  // Restyles what is already there after a change of selection, hints or drag, and leaves the
  // items alone.
  void refreshRows();
  // Called when the drag source reports the end of a drag, whether it was dropped or cancelled, so
  // a drag that no target took is cleaned up too. If refresh() has reset the state already, doing
  // it again does no harm.
  void endDrag() {
    dragActive = false;
    draggedID.reset();
    refreshRows();
  }
  void confirmDelete(const FavoriteFolder& folder);
  void edit(std::optional<FavoriteFolder> folder) {
    // Noted before `folder` is moved into the sheet, because the callback gets just an id and
    // could not tell a new folder from an edited one. A new folder is opened once saved; an edit
    // leaves the selection where it is.
    const bool creating = !folder;
    context.trace(creating ? "folder-sheet new" : "folder-sheet edit");
    presentFolderNameSheet(context.window, context.favorites, std::move(folder),
                           [this, creating](const std::string& id) {
                             if (creating) context.model.selectFolder(id);
                           });
  }
};

// One sidebar row, which the list view binds to one folder after another. `id_` names the folder
// it stands for now and is empty while it is unbound. The handlers are connected once, in the
// constructor, so they read `id_` when they run instead of capturing an id that would go stale.
class FavoritesSidebar::Rows::Row : public Gtk::Button {
 public:
  explicit Row(Rows& rows) : rows_(rows), content_(Gtk::Orientation::HORIZONTAL, 10), icon_("playlist", 18) {
    add_css_class("sidebar-row");
    set_has_frame(false);
    name_.set_ellipsize(Pango::EllipsizeMode::END);
    name_.set_xalign(0);
    badges_.set_spacing(4);
    content_.append(icon_);
    content_.append(name_);
    content_.append(spacer());
    content_.append(badges_);
    set_child(content_);
    set_margin_bottom(6);
    signal_clicked().connect([this] {
      if (!id_.empty()) rows_.context.model.selectFolder(id_);
    });

    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
          // Returning no content calls the drag off, as an unbound row has no folder to carry.
          if (id_.empty()) return {};
          const std::string payload = Window::encodeFolderDragPayload(id_);
          // Setting the boxed value copies the text, and the provider copies the value in turn. So
          // `payload` may end with this handler, and the unset frees just the copy made here.
          // Glib::wrap takes over the provider's one reference.
          GValue value = G_VALUE_INIT;
          g_value_init(&value, folderDragType());
          g_value_set_boxed(&value, payload.c_str());
          GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
          g_value_unset(&value);
          return Glib::wrap(provider);
        },
        false);
    source->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>&) {
      // Both fields are set before refreshRows(), which uses them to mark this row and to show the
      // drop area below the list.
      rows_.dragActive = true;
      rows_.draggedID = id_;
      rows_.context.trace("folder-drag-begin");
      rows_.refreshRows();
    });
    source->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) { rows_.endDrag(); });
    add_controller(source);

    auto target = Gtk::DropTarget::create(folderDragType(), Gdk::DragAction::MOVE);
    target->signal_motion().connect(
        [this](double, double y) {
          // The row's middle decides the side: in a row 40 pixels high, y = 19 gives 1, before it,
          // and y = 20 gives 2, after it.
          setInsertion(y >= get_height() * 0.5 ? 2 : 1);
          return Gdk::DragAction::MOVE;
        },
        false);
    target->signal_leave().connect([this] { setInsertion(0); });
    target->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double y) {
          setInsertion(0);
          const char* text = static_cast<const char*>(g_value_get_boxed(value.gobj()));
          const auto moved = Window::decodeFolderDragPayload(text ? text : "");
          // Returning false refuses the drop, for a payload that does not decode and for a row
          // without a folder.
          if (!moved || id_.empty()) return false;
          // Worked out again from the drop point by the rule used in the motion handler, so the
          // folder lands on the side that was marked.
          const bool after = y >= get_height() * 0.5;
          // Cleared before the move, so that rows redrawn while the store carries it out no longer
          // count as part of a drag.
          rows_.dragActive = false;
          rows_.context.favorites.moveFolder(*moved, id_, after);
          return true;
        },
        false);
    add_controller(target);

    auto menuClick = Gtk::GestureClick::create();
    // Button 3 is the right mouse button; left clicks stay with the button's own click and the
    // drag source.
    menuClick->set_button(3);
    menuClick->signal_pressed().connect([this](int, double x, double y) { showMenu(x, y); });
    add_controller(menuClick);
  }

  // Called by the factory whenever the row is given a list item. The id and index must be set
  // before refresh(), which looks up the folder by the one and works out the shortcut labels from
  // the other. Being in `bound` lets later refreshRows() calls reach the row.
  void bind(const std::string& id, std::size_t index) {
    id_ = id;
    index_ = index;
    rows_.bound.insert(this);
    refresh();
  }
  // The row may be kept for another folder. Until the next bind() the empty id makes its click,
  // drag and drop handlers do nothing, and leaving `bound` keeps refreshRows() away from it.
  void unbind() {
    rows_.bound.erase(this);
    id_.clear();
  }

  void refresh() {
    // An id the store no longer knows leaves the row looking as it did; the next Rows::refresh()
    // replaces its item.
    const FavoriteFolder* folder = rows_.context.favorites.folder(id_);
    if (!folder) return;
    name_.set_text(folder->name);
    icon_.setName(Window::folderIconName(folder->iconName, folder->name));
    tintIcon(icon_, folder->colorHex);
    const bool selected = rows_.context.model.selectedFolderID() == id_;
    setClass(*this, "selected", selected);
    setClass(*this, "dragged", rows_.dragActive && rows_.draggedID == id_);
    set_tooltip_text(folder->name);
    setAccessibleLabel(*this, L10n::t("打开收藏夹 " + folder->name));
    setAccessibleDescription(*this, L10n::t("可拖动调整顺序"));
    // The index counts from zero, so the third of five folders asks with 2 and 5. Adding or
    // removing another folder can therefore change this row's labels.
    const auto labels = Window::SidebarShortcutHints::labels(
        static_cast<std::ptrdiff_t>(index_), static_cast<std::ptrdiff_t>(rows_.context.favorites.folders().size()));
    // The badges stay while their labels do, so that they fade out as they faded in.
    if (labels != badgeLabels_) {
      while (Gtk::Widget* child = badges_.get_first_child()) badges_.remove(*child);
      for (const std::string& label : labels) badges_.append(*Gtk::make_managed<HintBadge>(label));
      badgeLabels_ = labels;
    }
    // Runs for kept badges too, since hints and selection change without the labels changing. The
    // static_cast relies on `badges_` holding nothing but HintBadge children, so append no other
    // widget to it.
    for (Gtk::Widget* child = badges_.get_first_child(); child; child = child->get_next_sibling()) {
      auto* badge = static_cast<HintBadge*>(child);
      badge->setShown(rows_.context.hints.isVisible());
      badge->setEmphasized(selected);
    }
  }

 private:
  // 0 none, 1 before this row, 2 after it.
  void setInsertion(int where) {
    // Each call sets both classes, so at most one of the two marks is on, and 0 clears both.
    setClass(*this, "drop-before", where == 1);
    setClass(*this, "drop-after", where == 2);
  }

  void showMenu(double x, double y) {
    const FavoriteFolder* folder = rows_.context.favorites.folder(id_);
    if (!folder) return;
    // A copy, since the store owns the folder and may change it before an entry is chosen. The
    // actions work with the folder as it was when the menu opened.
    const FavoriteFolder copy = *folder;
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("edit", [this, copy] { rows_.edit(copy); });
    actions->add_action("delete", [this, copy] { rows_.confirmDelete(copy); });
    // The entries below find their actions through the prefix `folder`. Inserting the group again
    // replaces the one from the last opening, so a reused row's menu acts on the folder it shows
    // now.
    insert_action_group("folder", actions);
    auto menu = Gio::Menu::create();
    menu->append(L10n::t("编辑收藏夹"), "folder.edit");
    menu->append(L10n::t("删除收藏夹…"), "folder.delete");
    // Made at the first right click: most rows never show one.
    if (!menu_) {
      // Made at the first right click, then the row's for its life.
      menu_ = std::make_unique<Gtk::PopoverMenu>();
      menu_->set_has_arrow(false);
      menuTie_ = std::make_unique<PopoverTie>(*this, *menu_);
    }
    // The popover is kept, but its model is new at each opening, so its texts come from the
    // current translation. The rectangle of one pixel makes it open at the click and not at the
    // row's edge.
    menu_->set_menu_model(menu);
    menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    menu_->popup();
  }

  Rows& rows_;
  // Declared before `menuTie_`, so that the tie, which was given a reference to the popover, is
  // destroyed first.
  std::unique_ptr<Gtk::PopoverMenu> menu_;
  std::unique_ptr<PopoverTie> menuTie_;
  Gtk::Box content_;
  LumetIcon icon_;
  Gtk::Label name_;
  Gtk::Box badges_{Gtk::Orientation::HORIZONTAL};
  // The labels `badges_` was last built from. Change them together, or refresh() will keep badges
  // that no longer fit.
  std::vector<std::string> badgeLabels_;
  std::string id_;
  std::size_t index_ = 0;
};

void FavoritesSidebar::Rows::refreshRows() {
  // Home needs both conditions. With a folder selected this is false, so Home and a folder row are
  // not marked at the same time.
  const bool isHome = context.model.navigation().current().isHome() && !context.model.selectedFolderID();
  setClass(home, "selected", isHome);
  homeBadge.setShown(context.hints.isVisible());
  homeBadge.setEmphasized(isHome);
  newBadge.setShown(context.hints.isVisible());
  settingsBadge.setShown(context.hints.isVisible());
  // Row::refresh() must not add to or remove from `bound`, as this loop is walking it.
  for (Row* row : bound) row->refresh();
  // Besides a drag, the area needs at least one folder, after which the dropped one can be placed.
  endTarget.set_visible(dragActive && !shownIDs.empty());
}

void FavoritesSidebar::Rows::refresh() {
  std::vector<std::string> ids;
  for (const FavoriteFolder& f : context.favorites.folders()) ids.push_back(f.id);
  // The order counts too: going from a, b, c to b, a, c replaces the items, while renaming a
  // folder leaves the ids equal and only restyles the rows.
  if (ids != shownIDs) {
    std::vector<Glib::RefPtr<FolderItem>> fresh;
    // Even an id that stays gets a new item, so that the rows on show are bound again with their
    // new index. When a is deleted from a, b, c, the row for b must go from index 1 to 0 for its
    // shortcut label.
    for (const std::string& id : ids) fresh.push_back(FolderItem::create(id));
    shownIDs = ids;
    // The drag state is reset before the splice, because the splice binds rows and a row reads
    // that state as soon as it is bound.
    dragActive = false;
    draggedID.reset();
    items->splice(0, items->get_n_items(), fresh);
  }
  // Until the store is loaded, the sidebar offers a reload and creates no folders;
  // presentNewFolder() checks the same condition.
  reload.set_visible(!context.favorites.isLoaded());
  newFolder.set_sensitive(context.favorites.isLoaded());
  refreshRows();
}

void FavoritesSidebar::Rows::confirmDelete(const FavoriteFolder& folder) {
  // Returns at once; the deletion itself waits for the response. The false argument turns markup
  // off, so the text is shown as it stands, and the last one makes the dialog modal.
  auto* dialog = new Gtk::MessageDialog(context.window, L10n::t("删除收藏夹？"), false, Gtk::MessageType::WARNING,
                                        Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(L10n::t("将删除「" + folder.name + "」及其中的收藏记录，其他收藏夹中的视频不受影响。"));
  dialog->add_button(L10n::t("取消"), Gtk::ResponseType::CANCEL);
  dialog->add_button(L10n::t("删除"), Gtk::ResponseType::ACCEPT)->add_css_class("destructive-action");
  // The handler runs after this method has returned, when `folder` may be gone, so it keeps its
  // own copy of the id.
  const std::string id = folder.id;
  dialog->signal_response().connect([this, dialog, id](int response) {
    // Any other response, such as Cancel or closing the dialog, deletes no folder. The dialog has
    // no owner, so the handler disposes of it after either answer.
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) context.favorites.deleteFolder(id);
    delete dialog;
  });
  dialog->present();
}

namespace {

// The bottom buttons' label: icon, text, space and badge.
Gtk::Box& bottomLabel(LumetIcon& icon, Gtk::Label& label, HintBadge& badge) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  // The 16 pixel icons get a slot of 18, the size of the icons of Home and the folder rows, so
  // that all the texts start at the same place.
  icon.set_size_request(18, 18);
  row->append(icon);
  row->append(label);
  row->append(spacer());
  row->append(badge);
  row->set_size_request(-1, 40);
  return *row;
}

}  // namespace

// Builds the fixed parts once and connects them; the texts and the folder rows come from
// refreshTexts() at the end. The handlers hold a reference to `*rows_`, which lives on the heap
// and keeps its address as long as the sidebar lives.
FavoritesSidebar::FavoritesSidebar(WindowContext& context)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), rows_(std::make_unique<Rows>(context)) {
  Rows& r = *rows_;
  add_css_class("lumet-sidebar");
  set_size_request(232, -1);
  set_margin_start(0);
  auto* inner = this;
  inner->set_margin_bottom(12);
  r.top.set_margin_start(12);
  r.top.set_margin_end(12);
  r.home.add_css_class("sidebar-row");
  r.home.set_has_frame(false);
  auto* homeRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  homeRow->append(r.homeIcon);
  homeRow->append(r.homeLabel);
  homeRow->append(spacer());
  homeRow->append(r.homeBadge);
  r.home.set_child(*homeRow);
  r.home.signal_clicked().connect([&r] { r.context.model.goHome(); });
  r.top.append(r.home);

  auto factory = Gtk::SignalListItemFactory::create();
  // Setup makes an empty row that stands for no folder until bind. The list item is not
  // activatable because the row is itself a button and handles its clicks.
  factory->signal_setup().connect([&r](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_child(*Gtk::make_managed<Rows::Row>(r));
    item->set_activatable(false);
  });
  factory->signal_bind().connect([&r](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* row = dynamic_cast<Rows::Row*>(item->get_child());
    auto data = std::dynamic_pointer_cast<FolderItem>(item->get_item());
    if (row && data) row->bind(data->id, item->get_position());
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<Rows::Row*>(item->get_child())) row->unbind();
  });
  // The list keeps no selection of its own: the model holds it, and Row::refresh() draws it as a
  // class.
  auto* list = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(r.items), factory);
  list->add_css_class("folder-list");
  list->add_css_class("lumet-sidebar");
  auto* listColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  list->set_vexpand(true);
  r.scroller.set_child(*list);
  // EXTERNAL lets the list scroll without a scroll bar and without its height following the number
  // of folders; NEVER rules out scrolling sideways.
  r.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
  r.scroller.set_vexpand(true);
  listColumn->append(r.scroller);
  // Below the last row: a drop there puts the folder last.
  r.endTarget.set_size_request(-1, 40);
  r.endTarget.add_css_class("folder-insertion");
  r.endTarget.set_visible(false);
  auto endDrop = Gtk::DropTarget::create(folderDragType(), Gdk::DragAction::MOVE);
  endDrop->signal_drop().connect(
      [&r](const Glib::ValueBase& value, double, double) {
        const char* text = static_cast<const char*>(g_value_get_boxed(value.gobj()));
        const auto moved = Window::decodeFolderDragPayload(text ? text : "");
        // The emptiness check has to come before back(), which is undefined on an empty vector.
        // With a, b, c shown, dropping a here calls moveFolder(a, c, true), the same as a drop on
        // the lower half of c.
        if (!moved || r.shownIDs.empty()) return false;
        r.dragActive = false;
        r.context.favorites.moveFolder(*moved, r.shownIDs.back(), true);
        return true;
      },
      false);
  r.endTarget.add_controller(endDrop);
  listColumn->append(r.endTarget);
  styleLumetButton(r.reload, LumetButtonVariant::secondary, true);
  r.reload.signal_clicked().connect([&r] { r.context.favorites.reload(); });
  listColumn->append(r.reload);
  listColumn->set_vexpand(true);
  r.top.append(*listColumn);
  r.top.set_vexpand(true);
  append(r.top);

  for (Gtk::Button* button : {&r.newFolder, &r.settings}) {
    styleLumetButton(*button, LumetButtonVariant::ghost, true);
    button->set_margin_start(12);
    button->set_margin_end(12);
  }
  r.newFolder.set_child(bottomLabel(r.newIcon, r.newLabel, r.newBadge));
  r.newFolder.signal_clicked().connect([&r] { r.edit(std::nullopt); });
  r.settings.set_child(bottomLabel(r.settingsIcon, r.settingsLabel, r.settingsBadge));
  r.settings.signal_clicked().connect([&r] { r.context.openSettings(); });
  append(r.newFolder);
  append(r.settings);

  // A change in the store can alter the list and goes through refresh(). The model and the hints
  // affect only how rows look, so refreshRows() is enough for them.
  r.connections.push_back(context.favorites.changed.connect([&r] { r.refresh(); }));
  r.connections.push_back(context.model.changed.connect([&r] { r.refreshRows(); }));
  r.connections.push_back(context.hints.visibilityChanged.connect([&r] { r.refreshRows(); }));
  refreshTexts();
}

FavoritesSidebar::~FavoritesSidebar() {
  // The rows let go of the sidebar's state while it still exists.
  rows_->items->remove_all();
}

void FavoritesSidebar::presentNewFolder() {
  // Checked here as well because a call to this method does not pass through the button, whose
  // insensitive state would otherwise stop it.
  if (rows_->context.favorites.isLoaded()) rows_->edit(std::nullopt);
}

void FavoritesSidebar::refreshTexts() {
  Rows& r = *rows_;
  r.homeLabel.set_text(L10n::t("首页"));
  r.home.set_tooltip_text(L10n::t("首页"));
  r.reload.set_label(L10n::t("重新读取收藏夹"));
  r.newLabel.set_text(L10n::t("新建收藏夹"));
  r.newFolder.set_tooltip_text(L10n::t("新建收藏夹"));
  r.settingsLabel.set_text(L10n::t("设置"));
  r.settings.set_tooltip_text(L10n::t("设置"));
  // The rows have translated texts too, set in Row::refresh(), so they must be refreshed along
  // with the rest. For the constructor this is also the first filling of the list.
  r.refresh();
}

// Folder editor sheet -----------------------------------------------------------------------

namespace {

// A sheet: a modal window over `parent`, closed by Escape. What `keep` holds lives until the
// sheet has gone.
Gtk::Window& makeSheet(Gtk::Window& parent, int width, const std::shared_ptr<std::shared_ptr<void>>& keep) {
  // No one else owns the window: the close handler below deletes it. That handler reads `keep`
  // only on closing, so the caller may fill it after this function returns.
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
        // Goes through close(), so that Escape takes the same path as the sheets' Cancel buttons
        // and ends in the close handler.
        sheet->close();
        return true;
      },
      false);
  sheet->add_controller(keys);
  sheet->signal_close_request().connect(
      [sheet, keep] {
        // Hidden at once, so the sheet disappears without waiting for the idle turn that deletes
        // it.
        sheet->set_visible(false);
        Glib::signal_idle().connect_once([sheet, keep] {
          // The window goes first: its handlers hold plain references into what `keep` holds, and
          // widgets stored there are still its children. The idle callback has its own copy of
          // `keep`, since the one in the close handler goes with the window.
          delete sheet;
          keep->reset();
        });
        // Tells GTK that the request has been dealt with; otherwise it would destroy the window
        // itself.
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
        // The ring is 2 wide at radius 19, so it covers 18 to 20. That leaves a gap of 2 around
        // the disc of radius 16 and a margin of 2 inside the 44 pixel square.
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
        // Three points around the centre: in the 44 pixel square, with the centre at 22, 22, the
        // line runs from 17, 22 down to 20.5, 25.5 and up to 27.5, 18.
        cr->move_to(cx - 5, cy);
        cr->line_to(cx - 1.5, cy + 3.5);
        cr->line_to(cx + 5.5, cy - 4);
        cr->stroke();
      }
    });
  }
  void setSelected(bool selected) {
    selected_ = selected;
    // The draw function reads `selected_` when it runs, so the change shows only after a redraw is
    // asked for.
    queue_draw();
  }

 private:
  Window::FolderColor color_;
  bool darkCheck_;
  bool selected_ = false;
};

// The state of one open editor sheet, for a new folder when `folder` is empty and for changing
// that folder otherwise. The widgets feed the name, `icon` and `color`, refresh() shows the
// result, and nothing is written to the store before submit().
struct FolderSheet {
  Library::FavoritesStore& favorites;
  std::optional<FavoriteFolder> folder;
  std::function<void(const std::string&)> didSave;
  // Deleted by the sheet's idle callback before this struct is released, so the destructor must
  // not use it.
  Gtk::Window& window;
  Gtk::Entry name;
  Gtk::Label nameMessage, storeMessage;
  Gtk::Button save, cancel;
  // The icon and colour a new folder starts with. When a folder is edited, its own values replace
  // both before the first refresh().
  std::string icon = "playlist";
  std::string color = "#FF3158";
  // Each option's id with its button, which belongs to the window; refresh() uses the pair to find
  // the chosen tile.
  std::vector<std::pair<std::string, Gtk::Button*>> tiles;
  std::vector<std::pair<std::string, Swatch*>> swatches;
  sigc::connection storeChanged;

  FolderSheet(Gtk::Window& w, Library::FavoritesStore& f, std::optional<FavoriteFolder> fo,
              std::function<void(const std::string&)> d)
      : favorites(f), folder(std::move(fo)), didSave(std::move(d)), window(w) {}
  ~FolderSheet() { storeChanged.disconnect(); }

  std::optional<std::string> nameError() const {
    // The id says which folder the name is meant for, or that it is a new one, so the store does
    // not have to take an edited folder for another.
    return favorites.nameError(name.get_text().raw(), folder ? std::optional(folder->id) : std::nullopt);
  }

  void refresh() {
    const auto error = nameError();
    nameMessage.set_text(error.value_or(""));
    // The message stays hidden while the field is empty, so a new sheet does not open with a
    // complaint. The error still disables Save.
    nameMessage.set_visible(error && !name.get_text().empty());
    save.set_sensitive(!error);
    storeMessage.set_text(favorites.errorMessage().value_or(""));
    storeMessage.set_visible(favorites.errorMessage().has_value());
    const auto selectedColor = Window::folderColor(color);
    for (auto& [id, tile] : tiles) {
      // The chosen tile previews the chosen colour, which is why picking a colour has to go
      // through the tiles as well as the swatches.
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
    // Compared as text, so `color` has to be spelled exactly like an option's hex value for its
    // swatch to show as selected.
    for (auto& [hex, swatch] : swatches) swatch->setSelected(hex == color);
  }

  void submit() {
    // Pressing Enter in the name field gets here even while Save is disabled, so the name is
    // checked again.
    if (nameError()) return;
    const std::string text = name.get_text().raw();
    if (!folder) {
      // An id comes back only on success. Without one, or when updateFolder() fails below, the
      // sheet stays open with what was entered, and the caller is not told of a save.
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
  // A pointer to a pointer, because each side needs the other first: makeSheet() wants `keep` for
  // its close handler, and FolderSheet wants the finished window. So the holder starts out empty
  // and is filled once the state exists. From then on it keeps `s` alive for the handlers, which
  // hold plain references.
  auto keep = std::make_shared<std::shared_ptr<void>>();
  Gtk::Window& window = makeSheet(parent, 420, keep);
  auto sheet = std::make_shared<FolderSheet>(window, favorites, std::move(folder), std::move(didSave));
  *keep = sheet;
  FolderSheet& s = *sheet;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
  column->add_css_class("sheet");
  const std::string title = L10n::t(s.folder ? "编辑收藏夹" : "新建收藏夹");
  window.set_title(title);
  column->append(sheetLabel(title, "section-title"));
  styleLumetInput(s.name);
  s.name.set_placeholder_text(L10n::t("收藏夹名称"));
  // Filled in before the change handler is connected further down, so setting the text does not
  // yet call refresh() on a sheet without tiles and swatches.
  if (s.folder) {
    s.name.set_text(s.folder->name);
    s.icon = Window::folderIconName(s.folder->iconName, s.folder->name);
    s.color = Window::editorColorHex(s.folder->colorHex);
  }
  auto* nameBlock = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  nameBlock->append(s.name);
  s.nameMessage.add_css_class("lumet-caption");
  s.nameMessage.set_xalign(0);
  nameBlock->append(s.nameMessage);
  column->append(*nameBlock);

  column->append(sheetLabel(L10n::t("图标"), "lumet-caption"));
  auto* icons = Gtk::make_managed<Gtk::FlowBox>();
  icons->set_selection_mode(Gtk::SelectionMode::NONE);
  icons->set_max_children_per_line(6);
  icons->set_min_children_per_line(6);
  for (const auto& option : Library::FavoriteFolderStyle::iconOptions()) {
    auto* tile = Gtk::make_managed<Gtk::Button>();
    tile->add_css_class("style-tile");
    tile->set_child(*Gtk::make_managed<LumetIcon>(option.id, 18));
    tile->set_tooltip_text(option.title);
    setAccessibleLabel(*tile, option.title);
    // Copied for the handler, which is called long after this loop has ended.
    const std::string id = option.id;
    tile->signal_clicked().connect([&s, id] {
      s.icon = id;
      s.refresh();
    });
    s.tiles.emplace_back(option.id, tile);
    icons->append(*tile);
  }
  column->append(*icons);

  column->append(sheetLabel(L10n::t("颜色"), "lumet-caption"));
  auto* colors = Gtk::make_managed<Gtk::FlowBox>();
  colors->set_selection_mode(Gtk::SelectionMode::NONE);
  colors->set_max_children_per_line(6);
  colors->set_min_children_per_line(6);
  for (const auto& option : Library::FavoriteFolderStyle::colorOptions()) {
    // An option whose hex value gives no colour is drawn in this fixed red instead of being left
    // out.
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
    colors->append(*button);
  }
  column->append(*colors);

  s.storeMessage.add_css_class("lumet-caption");
  s.storeMessage.set_xalign(0);
  s.storeMessage.set_wrap(true);
  column->append(s.storeMessage);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::END);
  styleLumetButton(s.cancel, LumetButtonVariant::secondary, true);
  styleLumetButton(s.save, LumetButtonVariant::primary, true);
  s.cancel.set_label(L10n::t("取消"));
  s.save.set_label(L10n::t("保存"));
  s.cancel.signal_clicked().connect([&s] { s.window.close(); });
  s.save.signal_clicked().connect([&s] { s.submit(); });
  buttons->append(s.cancel);
  buttons->append(s.save);
  column->append(*buttons);
  s.name.signal_changed().connect([&s] { s.refresh(); });
  // The Enter key submits directly from the name field, without relying on the window's default
  // button.
  s.name.signal_activate().connect([&s] { s.submit(); });
  s.storeChanged = favorites.changed.connect([&s] { s.refresh(); });
  window.set_child(*column);
  window.set_default_widget(s.save);
  // Runs after all tiles and swatches are registered, so the first view has its selection,
  // messages and Save button in the right state.
  s.refresh();
  window.present();
  s.name.grab_focus();
}

// Save-to-folders picker ---------------------------------------------------------------------

namespace {

// The state of one open picker. `selection` holds the ids of the ticked folders as a working copy:
// clicks change it, and only Save writes it to the store, so Cancel leaves the video's folders as
// they were.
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
  ~Picker() { storeChanged.disconnect(); }

  // Makes every row anew from the store and `selection`, so no row has a state of its own to keep
  // in step. The list box wraps each appended button in a row, and it is these wrappers that the
  // loop takes out.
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
      // Made transparent instead of hidden, so the check mark keeps its place and the row's layout
      // does not shift when it is ticked.
      check->set_opacity(on ? 1 : 0);
      row->append(*check);
      button->set_child(*row);
      setAccessibleLabel(*button, folder.name);
      // Tells assistive technology what the check mark shows; the -1 ends the variable argument
      // list.
      gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_CHECKED,
                                  on ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
      const std::string id = folder.id;
      button->signal_clicked().connect([this, id] {
        // Toggles the id: erase() returns 1 if it was there, which unticks the folder, and 0 if it
        // was not, which leads to the insert.
        if (!selection.erase(id)) selection.insert(id);
        // Put off to an idle turn, because rebuild() removes the very button whose click is being
        // handled.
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
  // Filled in after makeSheet(), for the same reason as in presentFolderNameSheet().
  auto keep = std::make_shared<std::shared_ptr<void>>();
  Gtk::Window& window = makeSheet(parent, 380, keep);
  auto picker = std::make_shared<Picker>(window, favorites, std::move(video));
  *keep = picker;
  Picker& p = *picker;
  // Ticks the folders that already hold this video, matched by its id, before the first rebuild()
  // draws them.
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
  // With the natural height passed on, a short list keeps the sheet small; beyond 240 pixels the
  // list scrolls.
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
  create->signal_clicked().connect([&p] {
    presentFolderNameSheet(p.window, p.favorites, std::nullopt, [&p](const std::string& id) {
      // The folder is already in the store when this runs, but a rebuild set off by its creation
      // came before the id was in `selection`, so another one is needed to show it ticked.
      // Cancelling the picker afterwards does not remove the folder.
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
  save->signal_clicked().connect([&p] {
    // Passes the whole set, not the changes: for a video in a and b, unticking a and ticking c
    // hands over b and c. If the store reports failure, the picker stays open with the selection
    // intact.
    if (p.favorites.setMembership(p.video, p.selection)) p.window.close();
  });
  buttons->append(*cancel);
  buttons->append(*save);
  column->append(*buttons);
  // Folders added, renamed or removed while the picker is open show up in it, and the ticks
  // survive because they live in `selection`, not in the rows.
  p.storeChanged = favorites.changed.connect([&p] { p.rebuild(); });
  window.set_child(*column);
  p.rebuild();
  window.set_default_widget(*save);
  window.present();
}

}  // namespace Nimbrel::Views
