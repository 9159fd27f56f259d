// The sidebar of the main window's folders, with its rows, drags and menus.
#include "app/library/favorite_folder_style.hpp"
#include "app/library/library_files.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/folder_view_helpers.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/popover_tie.hpp"
#include "app/views/video_drag.hpp"
#include "app/window/folder_drag_payload.hpp"
#include "app/window/window_rules.hpp"

#include "app/views/hint_badge.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_widgets.hpp"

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
#include <gtkmm/tooltip.h>
#include <gtkmm/widgetpaintable.h>

namespace Nimbrel::Views {

namespace {

using Library::FavoriteFolder;

// Folder drags carry their payload in a type of this program only, so that nothing dropped
// from elsewhere reaches the folders.
GType folderDragType() {
  static const GType type = g_boxed_type_register_static(
      "NimbrelFolderDragPayload", [](gpointer text) -> gpointer { return g_strdup(static_cast<const char*>(text)); },
      g_free);
  return type;
}

class FolderItem : public Glib::Object {
 public:
  static Glib::RefPtr<FolderItem> create(std::string id) {
    return Glib::make_refptr_for_instance(new FolderItem(std::move(id)));
  }
  std::string id;

 private:
  explicit FolderItem(std::string i) : id(std::move(i)) {}
};

// The longest line of a sidebar tooltip, in characters.
constexpr int kTooltipLineChars = 40;

// GTK's own tooltip label wraps a Chinese name after each character. A row's tooltip text
// shows in a label of its own instead: a name on one line, wrapped only when it is longer than
// a line.
void useOneLineTooltip(Gtk::Widget& widget) {
  widget.signal_query_tooltip().connect(
      [&widget](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        const Glib::ustring text = widget.get_tooltip_text();
        if (text.empty()) return false;
        auto* label = Gtk::make_managed<Gtk::Label>(text);
        const bool wraps = static_cast<int>(text.size()) > kTooltipLineChars;
        label->set_wrap(wraps);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_width_chars(wraps ? kTooltipLineChars : -1);
        label->set_max_width_chars(kTooltipLineChars);
        tooltip->set_custom(*label);
        return true;
      },
      false);
}

}  // namespace

// Sidebar ---------------------------------------------------------------------------------

namespace {

// A folder row's height: the placeholder's too, and what a drop over a row halves.
constexpr int kFolderRowHeight = 40;
// Between the rows, and below the placeholder.
constexpr int kFolderRowGap = 6;

// Where a dragged folder lands: directly before or after its target.
struct Insertion {
  std::string targetID;
  bool after = false;
  bool operator==(const Insertion&) const = default;
};

}  // namespace

struct FavoritesSidebar::Rows {
  class Row;
  WindowContext& context;
  std::vector<sigc::connection> connections;
  ~Rows() {
    for (auto& c : connections) c.disconnect();
    withdrawal.disconnect();
  }
  Gtk::Box top{Gtk::Orientation::VERTICAL, 6};
  Gtk::Button home;
  LumetIcon homeIcon{"house", 18};
  Gtk::Label homeLabel;
  HintBadge homeBadge{"1"};
  Glib::RefPtr<Gio::ListStore<FolderItem>> items = Gio::ListStore<FolderItem>::create();
  Gtk::ScrolledWindow scroller;
  Gtk::Button reload;
  Gtk::Button newFolder;
  LumetIcon newIcon{"plus", 16};
  Gtk::Label newLabel;
  HintBadge newBadge{"N"};
  Gtk::Button settings;
  LumetIcon settingsIcon{"gear-six", 16};
  Gtk::Label settingsLabel;
  HintBadge settingsBadge{","};
  std::set<Row*> bound;
  std::vector<std::string> shownIDs;
  // The folder drag started in this sidebar: running, dropped or ended (feedback that comes
  // after is ignored until the next drag), the folder dragged and where it would land.
  bool dragActive = false;
  bool dragCompleted = false;
  std::optional<std::string> draggedID;
  std::optional<Insertion> insertion;
  sigc::connection withdrawal;

  explicit Rows(WindowContext& c) : context(c) {}
  void buildHome();
  Gtk::Widget& buildFolderList();
  void buildBottomButtons(Gtk::Box& sidebar);
  void refresh();
  void refreshRows();
  // Where the placeholder stands among the rows (the last row's count: after the last row);
  // none while no drag shows one.
  std::optional<std::size_t> placeholderIndex() const {
    if (!dragActive || dragCompleted || !insertion) return std::nullopt;
    const auto at = std::find(shownIDs.begin(), shownIDs.end(), insertion->targetID);
    if (at == shownIDs.end()) return std::nullopt;
    return static_cast<std::size_t>(at - shownIDs.begin()) + (insertion->after ? 1 : 0);
  }
  void beginDrag(const std::string& id) {
    dragActive = true;
    dragCompleted = false;
    draggedID = id;
    insertion.reset();
    context.trace("folder-drag-begin");
    refreshRows();
  }
  // The drag ended anywhere (dropped, let go elsewhere, Escape).
  void endDrag() {
    if (!dragActive) return;
    dragActive = false;
    dragCompleted = true;
    draggedID.reset();
    insertion.reset();
    refreshRows();
  }
  // A drop target under the pointer proposes `where`, while the drag still takes feedback.
  void propose(const Insertion& where) {
    withdrawal.disconnect();
    if (dragCompleted || insertion == where) return;
    insertion = where;
    refreshRows();
  }
  // The pointer left the target that proposed `where`. The landing place goes on the next
  // turn unless a target proposes one first: the pointer leaves a row for the placeholder that
  // row has just opened under it (also at a drop, when GTK moves the pointer into the
  // placeholder only then), and the placeholder must still be there to take it.
  void withdraw(const Insertion& where) {
    if (insertion != where || withdrawal.connected()) return;
    withdrawal = Glib::signal_idle().connect([this, where] {
      if (insertion == where) {
        insertion.reset();
        refreshRows();
      }
      return false;
    });
  }
  // `payload` dropped to land at `where`: the drag is over, the store moves the folder.
  bool drop(const Glib::ValueBase& payload, const Insertion& where) {
    withdrawal.disconnect();
    const char* text = static_cast<const char*>(g_value_get_boxed(payload.gobj()));
    const auto moved = Window::decodeFolderDragPayload(text ? text : "");
    dragActive = false;
    dragCompleted = true;
    insertion.reset();
    refreshRows();
    if (moved) context.favorites.moveFolder(*moved, where.targetID, where.after);
    return true;
  }
  // A place where a dragged folder may land, lit while it is the landing place.
  void addInsertionDrop(Gtk::Widget& target, const std::function<std::optional<Insertion>()>& where);
  void confirmDelete(const FavoriteFolder& folder);
  // Adds `video` to the folder `folderID`, keeping it in the folders that hold it already.
  void addVideo(Library::FavoriteVideo video, const std::string& folderID) {
    std::set<std::string> holding{folderID};
    for (const FavoriteFolder& f : context.favorites.folders())
      for (const auto& v : f.videos)
        if (v.id == video.id) holding.insert(f.id);
    video.savedAt = Library::now();
    if (context.favorites.setMembership(video, holding)) context.trace("video-dropped " + video.id + " " + folderID);
  }
  void edit(std::optional<FavoriteFolder> folder) {
    const bool creating = !folder;
    context.trace(creating ? "folder-sheet new" : "folder-sheet edit");
    presentFolderNameSheet(context.window, context.favorites, std::move(folder),
                           [this, creating](const std::string& id) {
                             if (creating) context.model.selectFolder(id);
                           });
  }
};

// A folder's row, below the placeholder that shows where a dragged folder lands before it.
class FavoritesSidebar::Rows::Row : public Gtk::Button {
 public:
  // The list item's child: the placeholder, the row, and below the last row the end target.
  static Gtk::Box& makeItem(Rows& rows) {
    auto* item = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* placeholder = Gtk::make_managed<Gtk::Box>();
    auto* end = Gtk::make_managed<Gtk::Box>();
    item->append(*placeholder);
    item->append(*Gtk::make_managed<Row>(rows, *placeholder, *end));
    item->append(*end);
    return *item;
  }

  Row(Rows& rows, Gtk::Box& placeholder, Gtk::Box& end)
      : rows_(rows),
        placeholder_(placeholder),
        end_(end),
        content_(Gtk::Orientation::HORIZONTAL, 10),
        icon_("playlist", 18) {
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
    set_margin_bottom(kFolderRowGap);
    useOneLineTooltip(*this);
    placeholder_.add_css_class("folder-insertion");
    placeholder_.set_size_request(-1, kFolderRowHeight);
    placeholder_.set_margin_bottom(kFolderRowGap);
    placeholder_.set_visible(false);
    gtk_accessible_update_state(GTK_ACCESSIBLE(placeholder_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    rows_.addInsertionDrop(placeholder_, [this] { return shownInsertion_; });
    end_.add_css_class("folder-end-target");
    end_.set_visible(false);
    gtk_accessible_update_state(GTK_ACCESSIBLE(end_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    rows_.addInsertionDrop(end_, [this]() -> std::optional<Insertion> {
      if (id_.empty()) return std::nullopt;
      return Insertion{id_, true};
    });
    signal_clicked().connect([this] {
      if (!id_.empty()) rows_.context.model.selectFolder(id_);
    });
    addFolderDrag();
    addFolderDrop();
    addVideoDrop();
    auto menuClick = Gtk::GestureClick::create();
    menuClick->set_button(3);
    menuClick->signal_pressed().connect([this](int, double x, double y) { showMenu(x, y); });
    add_controller(menuClick);
  }

  void bind(const std::string& id, std::size_t index) {
    id_ = id;
    index_ = index;
    rows_.bound.insert(this);
    refresh();
  }
  void unbind() {
    rows_.bound.erase(this);
    id_.clear();
  }

  void refresh() {
    const FavoriteFolder* folder = rows_.context.favorites.folder(id_);
    if (!folder) return;
    name_.set_text(folder->name);
    icon_.setName(Window::folderIconName(folder->iconName, folder->name));
    tintIcon(icon_, folder->colorHex);
    const bool selected = rows_.context.model.selectedFolderID() == id_;
    setClass(*this, "selected", selected);
    // The dragged folder's row closes up while the drag runs.
    const bool dragged = rows_.dragActive && rows_.draggedID == id_;
    setClass(*this, "dragged", dragged);
    content_.set_visible(!dragged);
    set_margin_bottom(dragged ? 0 : kFolderRowGap);
    const bool landing = rows_.placeholderIndex() == index_;
    shownInsertion_ = landing ? rows_.insertion : std::nullopt;
    placeholder_.set_visible(landing);
    // After the last row while a drag runs: a row high and tinted where the folder would land
    // last, else a clear strip that takes the drop all the same.
    const std::size_t count = rows_.shownIDs.size();
    end_.set_visible(rows_.dragActive && !rows_.dragCompleted && index_ + 1 == count);
    const bool last = rows_.placeholderIndex() == count;
    setClass(end_, "shown", last);
    end_.set_size_request(-1, last ? kFolderRowHeight : 12);
    set_tooltip_text(folder->name);
    setAccessibleLabel(*this, L10n::t("打开收藏夹 " + folder->name));
    setAccessibleDescription(*this, L10n::t("可拖动调整顺序"));
    const auto labels = Window::SidebarShortcutHints::labels(
        static_cast<std::ptrdiff_t>(index_), static_cast<std::ptrdiff_t>(rows_.context.favorites.folders().size()));
    // The badges stay while their labels do, so that they fade out as they faded in.
    if (labels != badgeLabels_) {
      while (Gtk::Widget* child = badges_.get_first_child()) badges_.remove(*child);
      for (const std::string& label : labels) badges_.append(*Gtk::make_managed<HintBadge>(label));
      badgeLabels_ = labels;
    }
    for (Gtk::Widget* child = badges_.get_first_child(); child; child = child->get_next_sibling()) {
      auto* badge = static_cast<HintBadge*>(child);
      badge->setShown(rows_.context.hints.isVisible());
      badge->setEmphasized(selected);
    }
  }

 private:
  // The row drags its folder to another place in the list.
  void addFolderDrag() {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this](double x, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
          if (id_.empty()) return {};
          grabbedAt_ = {static_cast<int>(x), static_cast<int>(y)};
          const std::string payload = Window::encodeFolderDragPayload(id_);
          GValue value = G_VALUE_INIT;
          g_value_init(&value, folderDragType());
          g_value_set_boxed(&value, payload.c_str());
          GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
          g_value_unset(&value);
          return Glib::wrap(provider);
        },
        false);
    // The row as it looks when picked up travels under the pointer, taken before it closes up.
    source->signal_drag_begin().connect([this, source = source.get()](const Glib::RefPtr<Gdk::Drag>&) {
      source->set_icon(Gtk::WidgetPaintable::create(*this)->get_current_image(), grabbedAt_.first, grabbedAt_.second);
      rows_.beginDrag(id_);
    });
    // GTK ends every drag with this: dropped, let go outside the window or cancelled.
    source->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) { rows_.endDrag(); });
    add_controller(source);
  }

  // A folder over the upper half of the row lands before it, over the lower half after it.
  Insertion insertionAt(double y) const { return {id_, y >= kFolderRowHeight * 0.5}; }

  void addFolderDrop() {
    auto target = Gtk::DropTarget::create(folderDragType(), Gdk::DragAction::MOVE);
    const auto feedback = [this](double, double y) {
      if (!id_.empty()) rows_.propose(insertionAt(y));
      return Gdk::DragAction::MOVE;
    };
    target->signal_enter().connect(feedback, false);
    target->signal_motion().connect(feedback, false);
    target->signal_leave().connect([this] {
      if (rows_.insertion && rows_.insertion->targetID == id_) rows_.withdraw(*rows_.insertion);
    });
    target->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double y) {
          if (id_.empty()) return false;
          // A copy: the drop clears the drag's own landing place.
          const bool shown = rows_.insertion && rows_.insertion->targetID == id_;
          const Insertion where = shown ? *rows_.insertion : insertionAt(y);
          return rows_.drop(value, where);
        },
        false);
    add_controller(target);
  }

  // A video card dropped on the row joins this folder (first, as the folder picker adds it).
  void addVideoDrop() {
    auto videoTarget = Gtk::DropTarget::create(videoDragType(), Gdk::DragAction::COPY);
    videoTarget->signal_enter().connect(
        [this](double, double) {
          setClass(*this, "video-drop", true);
          return Gdk::DragAction::COPY;
        },
        false);
    videoTarget->signal_leave().connect([this] { setClass(*this, "video-drop", false); });
    videoTarget->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double) {
          setClass(*this, "video-drop", false);
          std::optional<Library::FavoriteVideo> video = droppedVideo(value);
          if (!video || id_.empty()) return false;
          rows_.addVideo(std::move(*video), id_);
          return true;
        },
        false);
    add_controller(videoTarget);
  }

  void showMenu(double x, double y) {
    const FavoriteFolder* folder = rows_.context.favorites.folder(id_);
    if (!folder) return;
    const FavoriteFolder copy = *folder;
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("edit", [this, copy] { rows_.edit(copy); });
    actions->add_action("delete", [this, copy] { rows_.confirmDelete(copy); });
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
    menu_->set_menu_model(menu);
    menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    menu_->popup();
  }

  Rows& rows_;
  Gtk::Box& placeholder_;
  Gtk::Box& end_;
  std::optional<Insertion> shownInsertion_;
  // Where the pointer took the row, in the row.
  std::pair<int, int> grabbedAt_;
  std::unique_ptr<Gtk::PopoverMenu> menu_;
  std::unique_ptr<PopoverTie> menuTie_;
  Gtk::Box content_;
  LumetIcon icon_;
  Gtk::Label name_;
  Gtk::Box badges_{Gtk::Orientation::HORIZONTAL};
  std::vector<std::string> badgeLabels_;
  std::string id_;
  std::size_t index_ = 0;
};

void FavoritesSidebar::Rows::refreshRows() {
  const bool isHome = context.model.navigation().current().isHome() && !context.model.selectedFolderID();
  setClass(home, "selected", isHome);
  homeBadge.setShown(context.hints.isVisible());
  homeBadge.setEmphasized(isHome);
  newBadge.setShown(context.hints.isVisible());
  settingsBadge.setShown(context.hints.isVisible());
  for (Row* row : bound) row->refresh();
}

void FavoritesSidebar::Rows::addInsertionDrop(Gtk::Widget& target,
                                              const std::function<std::optional<Insertion>()>& where) {
  auto controller = Gtk::DropTarget::create(folderDragType(), Gdk::DragAction::MOVE);
  const auto feedback = [this, where](double, double) {
    if (const auto at = where()) propose(*at);
    return Gdk::DragAction::MOVE;
  };
  controller->signal_enter().connect(feedback, false);
  controller->signal_motion().connect(feedback, false);
  controller->signal_leave().connect([this, where] {
    if (const auto at = where()) withdraw(*at);
  });
  controller->signal_drop().connect(
      [this, where](const Glib::ValueBase& value, double, double) {
        const auto at = where();
        return at && drop(value, *at);
      },
      false);
  target.add_controller(controller);
}

void FavoritesSidebar::Rows::refresh() {
  std::vector<std::string> ids;
  for (const FavoriteFolder& f : context.favorites.folders()) ids.push_back(f.id);
  if (ids != shownIDs) {
    std::vector<Glib::RefPtr<FolderItem>> fresh;
    fresh.reserve(ids.size());
    for (const std::string& id : ids) fresh.push_back(FolderItem::create(id));
    shownIDs = ids;
    dragActive = false;
    draggedID.reset();
    insertion.reset();
    items->splice(0, items->get_n_items(), fresh);
  }
  reload.set_visible(!context.favorites.isLoaded());
  newFolder.set_sensitive(context.favorites.isLoaded());
  refreshRows();
}

void FavoritesSidebar::Rows::confirmDelete(const FavoriteFolder& folder) {
  auto* dialog = new Gtk::MessageDialog(context.window, L10n::t("删除收藏夹？"), false, Gtk::MessageType::WARNING,
                                        Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(L10n::t("将删除「" + folder.name + "」及其中的收藏记录，其他收藏夹中的视频不受影响。"));
  dialog->add_button(L10n::t("取消"), Gtk::ResponseType::CANCEL);
  dialog->add_button(L10n::t("删除"), Gtk::ResponseType::ACCEPT)->add_css_class("destructive-action");
  const std::string id = folder.id;
  dialog->signal_response().connect([this, dialog, id](int response) {
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) context.favorites.deleteFolder(id);
    delete dialog;
  });
  dialog->present();
}

namespace {

// The bottom buttons' label: icon, text, space and badge.
Gtk::Box& bottomLabel(LumetIcon& icon, Gtk::Label& label, HintBadge& badge) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  icon.set_size_request(18, 18);
  row->append(icon);
  row->append(label);
  row->append(spacer());
  row->append(badge);
  row->set_size_request(-1, 40);
  return *row;
}

}  // namespace

void FavoritesSidebar::Rows::buildHome() {
  home.add_css_class("sidebar-row");
  home.set_has_frame(false);
  auto* homeRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  homeRow->append(homeIcon);
  homeRow->append(homeLabel);
  homeRow->append(spacer());
  homeRow->append(homeBadge);
  home.set_child(*homeRow);
  home.signal_clicked().connect([this] { context.model.goHome(); });
}

// The folders' lazy list and the reload button.
Gtk::Widget& FavoritesSidebar::Rows::buildFolderList() {
  auto factory = Gtk::SignalListItemFactory::create();
  // Each item holds a row between its placeholder and its end target.
  const auto rowOf = [](const Glib::RefPtr<Gtk::ListItem>& item) -> Row* {
    Gtk::Widget* box = item->get_child();
    Gtk::Widget* placeholder = box ? box->get_first_child() : nullptr;
    return placeholder ? dynamic_cast<Row*>(placeholder->get_next_sibling()) : nullptr;
  };
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_child(Row::makeItem(*this));
    item->set_activatable(false);
  });
  factory->signal_bind().connect([rowOf](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto data = std::dynamic_pointer_cast<FolderItem>(item->get_item());
    if (Row* row = rowOf(item); row && data) row->bind(data->id, item->get_position());
  });
  factory->signal_unbind().connect([rowOf](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (Row* row = rowOf(item)) row->unbind();
  });
  auto* list = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(items), factory);
  list->add_css_class("folder-list");
  list->add_css_class("lumet-sidebar");
  auto* listColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  list->set_vexpand(true);
  scroller.set_child(*list);
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
  scroller.set_vexpand(true);
  listColumn->append(scroller);
  styleLumetButton(reload, LumetButtonVariant::secondary, true);
  reload.signal_clicked().connect([this] { context.favorites.reload(); });
  listColumn->append(reload);
  listColumn->set_vexpand(true);
  return *listColumn;
}

void FavoritesSidebar::Rows::buildBottomButtons(Gtk::Box& sidebar) {
  for (Gtk::Button* button : {&newFolder, &settings}) {
    styleLumetButton(*button, LumetButtonVariant::ghost, true);
    button->set_margin_start(12);
    button->set_margin_end(12);
  }
  newFolder.set_child(bottomLabel(newIcon, newLabel, newBadge));
  newFolder.signal_clicked().connect([this] { edit(std::nullopt); });
  settings.set_child(bottomLabel(settingsIcon, settingsLabel, settingsBadge));
  settings.signal_clicked().connect([this] { context.openSettings(); });
  for (Gtk::Widget* row :
       {static_cast<Gtk::Widget*>(&home), static_cast<Gtk::Widget*>(&newFolder), static_cast<Gtk::Widget*>(&settings)})
    useOneLineTooltip(*row);
  sidebar.append(newFolder);
  sidebar.append(settings);
}

FavoritesSidebar::FavoritesSidebar(WindowContext& context)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), rows_(std::make_unique<Rows>(context)) {
  Rows& r = *rows_;
  add_css_class("lumet-sidebar");
  set_size_request(232, -1);
  set_margin_start(0);
  set_margin_bottom(12);
  r.top.set_margin_start(12);
  r.top.set_margin_end(12);
  r.buildHome();
  r.top.append(r.home);
  r.top.append(r.buildFolderList());
  r.top.set_vexpand(true);
  append(r.top);
  r.buildBottomButtons(*this);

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
  r.refresh();
}

}  // namespace Nimbrel::Views
