#include "app/views/folder_page.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/favorites_document.hpp"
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
#include "app/views/video_grid.hpp"

namespace Nimbrel::Views {

// Folder page -------------------------------------------------------------------------------

struct FolderPage::Content {
  WindowContext& context;
  sigc::connection cardsReport;
  void reportCards() { traceCardsSoon(context, cardsReport); }
  std::vector<sigc::connection> connections;
  ~Content() {
    *alive = false;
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
  CardReveal reveal{scroller, [this] { reportCards(); }};
  Glib::RefPtr<Gio::ListStore<CardItem>> videos = Gio::ListStore<CardItem>::create();
  std::vector<Library::FavoriteVideo> shown;
  // The toast of the last removal, with its undo, over the bottom of the grid.
  Gtk::Overlay layers;
  Gtk::Revealer toast;
  Gtk::Box toastBox{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label toastText;
  Gtk::Button undo;
  std::optional<Library::FavoritesStore::RemovedVideo> removed;
  sigc::connection toastTimer;
  // False once the page has gone: a video menu's removal may come after it.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit Content(WindowContext& c) : context(c) {}

  static constexpr auto kToastSeconds = 5;

  void removeWithUndo(const std::string& id) {
    removed = context.favorites.remove(id, folderID);
    if (!removed) return;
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

  void hideToast() {
    toastTimer.disconnect();
    removed.reset();
    toast.set_reveal_child(false);
  }

  void undoRemoval() {
    if (removed && context.favorites.restore(*removed)) context.trace("undo-restored " + removed->video.id);
    hideToast();
  }

  void refresh() {
    const Library::FavoriteFolder* folder = context.favorites.folder(folderID);
    if (!folder) return;
    name.set_text(Library::shownFolderName(folder->name));
    count.set_text(videoCountText(folder->videos.size()));
    if (!context.favorites.isLoaded())
      body.set_visible_child("error");
    else if (folder->videos.empty())
      body.set_visible_child("empty");
    else
      body.set_visible_child("grid");
    if (folder->videos == shown) return;
    std::vector<Glib::RefPtr<CardItem>> wanted;
    wanted.reserve(folder->videos.size());
    for (const Library::FavoriteVideo& v : folder->videos)
      wanted.push_back(CardItem::create(v.id, v.title, v.author, v.savedAt));
    syncCards(videos, std::move(wanted));
    shown = folder->videos;
  }
};

FolderPage::FolderPage(WindowContext& context)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18), content_(std::make_unique<Content>(context)) {
  Content& c = *content_;
  add_css_class("lumet-canvas");
  set_margin_start(32);
  set_margin_end(14);
  set_margin_top(28);
  c.name.add_css_class("page-title");
  c.name.set_xalign(0);
  c.name.set_hexpand(true);
  c.name.set_ellipsize(Pango::EllipsizeMode::END);
  c.count.add_css_class("lumet-caption");
  c.count.set_margin_end(18);
  c.header.append(c.name);
  c.header.append(c.count);
  append(c.header);
  c.errorText.add_css_class("lumet-subtle");
  styleLumetButton(c.reload, LumetButtonVariant::secondary, true);
  c.reload.signal_clicked().connect([&c] { c.context.favorites.reload(); });
  c.error.append(c.errorText);
  c.error.append(c.reload);
  c.error.set_halign(Gtk::Align::CENTER);
  c.error.set_size_request(-1, 88);
  c.emptyText.add_css_class("empty-state");
  c.emptyIcon.add_css_class("lumet-subtle");
  c.empty.append(c.emptyIcon);
  c.empty.append(c.emptyText);
  c.empty.set_halign(Gtk::Align::CENTER);
  c.empty.set_valign(Gtk::Align::START);
  c.empty.set_size_request(-1, 88);
  Gtk::GridView& grid = makeVideoGrid(
      context, c.videos, [&c](const CardItem& item) { c.context.model.openSavedVideo(item.id); },
      [&c](const CardItem& item) { c.removeWithUndo(item.id); },
      [&c](const CardItem& item) {
        // The menu's actions may run after the page has moved on: they hold the ids.
        WindowContext& context = c.context;
        const std::string id = item.id, folderID = c.folderID;
        const std::weak_ptr<bool> page = c.alive;
        Content* content = &c;
        return VideoMenuTarget{id,
                               item.title,
                               item.author,
                               [&context, id] { context.model.openSavedVideo(id); },
                               {},
                               [&context, id, folderID, page, content] {
                                 const auto alive = page.lock();
                                 if (alive && *alive && content->folderID == folderID)
                                   content->removeWithUndo(id);
                                 else
                                   context.favorites.remove(id, folderID);
                               }};
      });
  c.scroller.set_child(grid);
  c.reveal.watch(grid);
  c.scroller.get_vadjustment()->signal_value_changed().connect([&c] { c.reportCards(); });
  c.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  c.scroller.set_vexpand(true);
  c.body.add(c.error, "error");
  c.body.add(c.empty, "empty");
  c.body.add(c.scroller, "grid");
  c.body.set_vexpand(true);
  c.toastBox.add_css_class("app-notification");
  c.toastBox.add_css_class("osd");
  c.toastText.set_wrap(true);
  c.toastBox.append(c.toastText);
  c.undo.add_css_class("flat");
  c.undo.signal_clicked().connect([&c] { c.undoRemoval(); });
  c.toastBox.append(c.undo);
  c.toast.set_child(c.toastBox);
  c.toast.set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
  c.toast.set_halign(Gtk::Align::CENTER);
  c.toast.set_valign(Gtk::Align::END);
  c.toast.set_margin_bottom(24);
  c.toast.set_reveal_child(false);
  c.layers.set_child(c.body);
  c.layers.add_overlay(c.toast);
  c.layers.set_vexpand(true);
  append(c.layers);
  c.connections.push_back(context.favorites.changed.connect([&c] { c.refresh(); }));
  refreshTexts();
}

FolderPage::~FolderPage() {
  content_->cardsReport.disconnect();
  content_->videos->remove_all();
}

void FolderPage::showFolder(const std::string& folderID) {
  Content& c = *content_;
  if (c.folderID != folderID) {
    c.hideToast();
    c.folderID = folderID;
    c.videos->remove_all();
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
  c.refresh();
}

}  // namespace Nimbrel::Views
