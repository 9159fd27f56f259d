/*
 * Shows one favorites folder as a page: a header with its name and count, a body that switches
 * between an error, an empty note and a grid of cards, and an undo toast over the body. The store
 * holds the truth; its changed signal, showFolder and refreshTexts all lead to Content::refresh,
 * which looks the folder up by id and syncs the cards only when its videos differ from those last
 * shown. A removal goes straight to the store, while the removed entry is kept for undo until the
 * toast is hidden. The widgets are built before the store's signal is connected, since refresh
 * writes to them.
 */
#include "app/views/folder_page.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/native_page_view.hpp"
#include "app/window/window_rules.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>

#include <unordered_map>
#include "app/views/card_reveal.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/video_grid.hpp"
#include "app/views/view_resources.hpp"

namespace Nimbrel::Views {

// Folder page -------------------------------------------------------------------------------

struct FolderPage::Content {
  WindowContext& context;
  sigc::connection cardsReport;
  void reportCards() { traceCardsSoon(context, cardsReport); }
  // A sigc::connection does not disconnect itself when destroyed, so the destructor walks this
  // list.
  std::vector<sigc::connection> connections;
  ~Content() {
    *alive = false;
    // The timer's callback captures this object and must not fire after it is gone.
    toastTimer.disconnect();
    for (auto& c : connections) c.disconnect();
  }
  std::string folderID;
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label name, count;
  Gtk::Stack body;
  Gtk::Box error{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label errorText;
  Gtk::Button reload;
  Gtk::Box empty{Gtk::Orientation::HORIZONTAL, 12};
  LumetIcon emptyIcon{"bookmark-simple", 16};
  Gtk::Label emptyText;
  Gtk::ScrolledWindow scroller;
  CardReveal reveal{scroller};
  Glib::RefPtr<Gio::ListStore<CardItem>> videos = Gio::ListStore<CardItem>::create();
  // The videos last synced into the cards, which refresh compares with the store. It must be
  // cleared whenever the card list is emptied.
  std::vector<Library::FavoriteVideo> shown;
  // The toast of the last removal, with its undo, over the bottom of the grid; the overlay
  // owns it once it is added.
  Glib::RefPtr<Gtk::Builder> toastTree = viewTree("folder_page_toast.ui");
  Gtk::Revealer& toast = treeWidget<Gtk::Revealer>(toastTree, "toast");
  Gtk::Label& toastText = treeWidget<Gtk::Label>(toastTree, "text");
  Gtk::Button& undo = treeWidget<Gtk::Button>(toastTree, "undo");
  Gtk::Overlay layers;
  // Holds a value only while a removal can still be undone.
  std::optional<Library::FavoritesStore::RemovedVideo> removed;
  sigc::connection toastTimer;
  // False once the page has gone: a video menu's removal may come after it.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit Content(WindowContext& c) : context(c) {}
  void buildHeader();
  void buildBody();
  void buildGrid();
  VideoMenuTarget menuTarget(const CardItem& item);

  static constexpr auto kToastSeconds = 5;

  // Only the latest removal can be undone: a second one within the five seconds replaces the first
  // and starts the time again.
  void removeWithUndo(const std::string& id) {
    removed = context.favorites.remove(id, folderID);
    if (!removed) return;
    // Without this an older timer would cut the new toast short: with removals at 0 s and 3 s, the
    // first timer would hide the second toast at 5 s, not at 8 s.
    toastTimer.disconnect();
    toast.set_reveal_child(true);
    context.trace("undo-toast " + id);
    toastTimer = Glib::signal_timeout().connect_seconds(
        [this] {
          hideToast();
          return false;
        },
        kToastSeconds);
  }

  // Dropping the entry here makes a press on undo during the closing animation harmless, because
  // undoRemoval checks for it.
  void hideToast() {
    toastTimer.disconnect();
    removed.reset();
    toast.set_reveal_child(false);
  }

  void undoRemoval() {
    // The restore has to come before hideToast, which clears the entry.
    if (removed && context.favorites.restore(*removed)) context.trace("undo-restored " + removed->video.id);
    hideToast();
  }

  void refresh() {
    const Library::FavoriteFolder* folder = context.favorites.folder(folderID);
    // A folder the store does not know leaves the page as it was.
    if (!folder) return;
    name.set_text(folder->name);
    count.set_text(videoCountText(folder->videos.size()));
    if (!context.favorites.isLoaded())
      body.set_visible_child("error");
    else if (folder->videos.empty())
      body.set_visible_child("empty");
    else
      body.set_visible_child("grid");
    // The name, count and face are set before this return, because a rename or a failed load can
    // happen with the same videos. The return spares the cards a sync on store changes that do not
    // concern them.
    if (folder->videos == shown) return;
    std::vector<Glib::RefPtr<CardItem>> wanted;
    wanted.reserve(folder->videos.size());
    for (const Library::FavoriteVideo& v : folder->videos)
      wanted.push_back(CardItem::create(v.id, v.title, v.author, v.savedAt));
    syncCards(videos, std::move(wanted));
    shown = folder->videos;
  }
};

void FolderPage::Content::buildHeader() {
  name.add_css_class("page-title");
  name.set_xalign(0);
  // The name takes all the spare width, which pushes the count to the right edge; a long name is
  // cut with an ellipsis.
  name.set_hexpand(true);
  name.set_ellipsize(Pango::EllipsizeMode::END);
  count.add_css_class("lumet-caption");
  count.set_margin_end(18);
  header.append(name);
  header.append(count);
}

// The body's three faces: the store's failure with its reload, the empty folder, the grid.
void FolderPage::Content::buildBody() {
  errorText.add_css_class("lumet-subtle");
  styleLumetButton(reload, LumetButtonVariant::secondary, true);
  // The click only asks the store to reload; the page follows when the store signals a change.
  reload.signal_clicked().connect([this] { context.favorites.reload(); });
  error.append(errorText);
  error.append(reload);
  error.set_halign(Gtk::Align::CENTER);
  error.set_size_request(-1, 88);
  emptyText.add_css_class("empty-state");
  emptyIcon.add_css_class("lumet-subtle");
  empty.append(emptyIcon);
  empty.append(emptyText);
  empty.set_halign(Gtk::Align::CENTER);
  empty.set_valign(Gtk::Align::START);
  empty.set_size_request(-1, 88);
  buildGrid();
  body.add(error, "error");
  body.add(empty, "empty");
  body.add(scroller, "grid");
  body.set_vexpand(true);
}

void FolderPage::Content::buildGrid() {
  Gtk::GridView& grid = makeVideoGrid(
      context, videos, [this](const CardItem& item) { context.model.openSavedVideo(item.id); },
      [this](const CardItem& item) { removeWithUndo(item.id); },
      [this](const CardItem& item) { return menuTarget(item); });
  scroller.set_child(grid);
  reveal.watch(grid);
  // Cards come into view by being revealed or by scrolling, so both lead to a report.
  reveal.signal_revealed().connect([this] { reportCards(); });
  scroller.get_vadjustment()->signal_value_changed().connect([this] { reportCards(); });
  // With no horizontal scrolling the grid is held to the page's width and only its height
  // overflows.
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller.set_vexpand(true);
}

// The menu's actions may run after the page has moved on: they hold the ids.
VideoMenuTarget FolderPage::Content::menuTarget(const CardItem& item) {
  WindowContext& shared = context;
  const std::string id = item.id, folder = folderID;
  // The flag belongs to Content, so once that is destroyed the lock yields null. The raw `content`
  // pointer may be used only after this check has passed.
  const std::weak_ptr<bool> page = alive;
  Content* content = this;
  return VideoMenuTarget{id,
                         item.title,
                         item.author,
                         [&shared, id] { shared.model.openSavedVideo(id); },
                         {},
                         [&shared, id, folder, page, content] {
                           // Undo is offered only if the page still shows the folder the menu was
                           // opened in. Opened in A and used after a move to B, the menu removes
                           // the video from A directly in the store, with no toast over B.
                           const auto living = page.lock();
                           if (living && *living && content->folderID == folder)
                             content->removeWithUndo(id);
                           else
                             shared.favorites.remove(id, folder);
                         }};
}

FolderPage::FolderPage(WindowContext& context)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18), content_(std::make_unique<Content>(context)) {
  Content& c = *content_;
  add_css_class("lumet-canvas");
  set_margin_start(32);
  set_margin_end(14);
  set_margin_top(28);
  c.buildHeader();
  append(c.header);
  c.buildBody();
  c.undo.signal_clicked().connect([&c] { c.undoRemoval(); });
  // Traced once the toast stands in place, where its undo takes a press.
  c.toast.property_child_revealed().signal_changed().connect([&c] {
    // The property also changes when the toast has finished hiding, so the revealed state is
    // checked as well as the entry.
    if (c.toast.get_child_revealed() && c.removed) c.context.trace("undo-shown " + c.removed->video.id);
  });
  c.layers.set_child(c.body);
  c.layers.add_overlay(c.toast);
  c.layers.set_vexpand(true);
  append(c.layers);
  c.connections.push_back(context.favorites.changed.connect([&c] { c.refresh(); }));
  refreshTexts();
}

FolderPage::~FolderPage() {
  content_->cardsReport.disconnect();
  // Empties the list while the grid and Content still exist, so the cards go before the members
  // their callbacks use.
  content_->videos->remove_all();
}

void FolderPage::showFolder(const std::string& folderID) {
  Content& c = *content_;
  // Showing the same folder again keeps its scroll position and a pending undo.
  if (c.folderID != folderID) {
    c.hideToast();
    c.folderID = folderID;
    c.videos->remove_all();
    // Cleared together with the cards: if the next folder held the same videos, a stale copy would
    // make refresh return early and leave the grid empty.
    c.shown.clear();
    c.scroller.get_vadjustment()->set_value(0);
  }
  c.refresh();
  c.reportCards();
}

void FolderPage::refreshTexts() {
  Content& c = *content_;
  c.errorText.set_text(L10n::t("收藏夹暂时无法读取"));
  c.reload.set_label(L10n::t("重新读取"));
  c.emptyText.set_text(L10n::t("在视频详情页点击「收藏」，选择这个收藏夹"));
  c.toastText.set_text(L10n::t("已从收藏夹移除"));
  c.undo.set_label(L10n::t("撤销"));
  // The count is text too, so refresh runs again to write it anew.
  c.refresh();
}

}  // namespace Nimbrel::Views
