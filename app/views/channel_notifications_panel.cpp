/*
 * Fills a popover with the notifications of new channel videos and offers to switch on the
 * desktop's own. The store is the source of truth: its changed signal, the popover's opening and a
 * change of language each lead to refresh, which copies the notifications into list items and sets
 * what is visible. The list view binds those items to recycled rows. A click on a row marks the
 * notification read in the store and then calls the caller's open function. The handlers point
 * into Content, so their connections must end before it does.
 */
#include "app/views/channel_notifications_panel.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_label.hpp"
#include "app/views/lumet_widgets.hpp"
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
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>

#include <unordered_map>

namespace Nimbrel::Views {

// Channel notifications panel -----------------------------------------------------------------

namespace {

// A recycled list row: the constructor builds the widgets and the click handler once, and bind and
// unbind swap the notification shown. It keeps its own copy of the notification so that the time
// text can be worked out again later without the list item.
class NotificationRow : public Gtk::Button {
 public:
  NotificationRow() : column_(Gtk::Orientation::VERTICAL, 4), line_(Gtk::Orientation::HORIZONTAL, 6) {
    add_css_class("notification-row");
    set_has_frame(false);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    thumb_.add_css_class("video-thumb");
    thumb_.set_size_request(88, 50);
    thumb_.set_valign(Gtk::Align::START);
    play_.set_hexpand(true);
    play_.set_vexpand(true);
    thumb_.append(play_);
    title_.add_css_class("notification-title");
    title_.set_wrap(true);
    // The line limit works together with wrapping and ellipsizing: a long title fills two lines,
    // then ends in an ellipsis.
    title_.set_lines(2);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_xalign(0);
    title_.set_max_width_chars(30);
    for (Gtk::Label* label : {&channel_, &dot_, &time_}) label->add_css_class("lumet-caption");
    channel_.set_ellipsize(Pango::EllipsizeMode::END);
    dot_.set_text("·");
    line_.append(channel_);
    line_.append(dot_);
    line_.append(time_);
    column_.append(title_);
    column_.append(line_);
    row->append(thumb_);
    row->append(column_);
    set_child(*row);
    // Connected once for the row's life. It looks up action_ at the click, so a rebound row runs
    // its new action and an unbound one does nothing.
    signal_clicked().connect([this] {
      // The action may rebind this row; it runs from a copy.
      if (const auto action = action_) action();
    });
  }

  // Must be paired with unbind before the next bind: assigning tick_ doesn't disconnect the
  // earlier connection, which would go on calling refreshTime.
  void bind(const Library::ChannelUpdateNotification& n, sigc::signal<void()>& tick, std::function<void()> action) {
    notification_ = n;
    action_ = std::move(action);
    title_.set_text(n.videoTitle);
    if (n.isRead)
      title_.remove_css_class("unread");
    else
      title_.add_css_class("unread");
    channel_.set_text(n.channelName);
    setAccessibleLabel(*this, L10n::t("播放 " + n.videoTitle));
    refreshTime();
    // The time text depends on the current time, so each tick works it out anew while the row is
    // bound.
    tick_ = tick.connect([this] { refreshTime(); });
  }
  // Stops the ticks and drops the action with everything it captured, so that a row waiting for
  // reuse holds on to no old notification.
  void unbind() {
    tick_.disconnect();
    action_ = nullptr;
  }

 private:
  // Reads the clock and the language at each call, so a tick also picks up a changed language.
  void refreshTime() { time_.set_text(notification_.publicationTimeText(Library::now(), currentAppLanguage())); }

  Gtk::Box thumb_{Gtk::Orientation::VERTICAL};
  LumetIcon play_{"play", 16};
  Gtk::Box column_, line_;
  Gtk::Label title_, channel_, dot_, time_;
  Library::ChannelUpdateNotification notification_;
  std::function<void()> action_;
  sigc::connection tick_;
};

// Asks the desktop for permission to notify, then reads the answer back, whatever it was.
Platform::Task<void> requestAuthorization(Library::ChannelNotificationStore& store) {
  // A center set on the store comes first; the desktop's current one is the fallback. With
  // neither, the request is skipped and the status is still read.
  auto center = store.notificationCenter();
  if (!center) center = Library::DesktopNotificationCenter::current();
  // A failed request is swallowed here so that the refresh below runs in that case too.
  try {
    if (center) co_await center->requestAuthorization();
  } catch (const std::exception&) {
  }
  co_await store.refreshSystemAuthorization();
}

// Gio::ListStore holds only GObjects, so this wraps a copy of the plain notification struct.
class NotificationItem : public Glib::Object {
 public:
  static Glib::RefPtr<NotificationItem> create(Library::ChannelUpdateNotification n) {
    // Takes over the reference the new object starts with, without adding a second one that would
    // keep it alive for good.
    return Glib::make_refptr_for_instance(new NotificationItem(std::move(n)));
  }
  Library::ChannelUpdateNotification notification;

 private:
  explicit NotificationItem(Library::ChannelUpdateNotification n) : notification(std::move(n)) {}
};

}  // namespace

// The panel's widgets and state, kept on the heap so that handlers can hold its address for as
// long as the panel owns it.
struct ChannelNotificationsPanel::Content {
  WindowContext& context;
  std::vector<sigc::connection> connections;
  // The destructor's body runs before the members are destroyed, so no outside signal can call
  // refresh on widgets that are already gone.
  ~Content() {
    for (auto& c : connections) c.disconnect();
  }
  std::function<void(const Library::ChannelUpdateNotification&)> open;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label title;
  Gtk::Button markAll;
  Gtk::Box empty{Gtk::Orientation::VERTICAL, 10};
  LumetIcon emptyIcon{"bell", 22};
  Gtk::Label emptyText;
  Gtk::ScrolledWindow scroller;
  Glib::RefPtr<Gio::ListStore<NotificationItem>> items = Gio::ListStore<NotificationItem>::create();
  Gtk::Button enable;
  LumetLabel enableLabel{"", "bell"};
  // Declared last and therefore destroyed first, while the widgets and the list items above still
  // exist.
  Platform::TaskGroup tasks;

  Content(WindowContext& c, std::function<void(const Library::ChannelUpdateNotification&)> o)
      : context(c), open(std::move(o)) {}
  void buildHeader();
  void buildEmpty();
  void buildList();
  void buildEnable();

  // Rebuilds everything that depends on the store instead of working out differences. Safe to
  // repeat: its result depends only on the store's state and the language.
  void refresh() {
    const auto& store = context.notifications;
    const auto& list = store.notifications();
    std::vector<Glib::RefPtr<NotificationItem>> fresh;
    for (const auto& n : list) fresh.push_back(NotificationItem::create(n));
    // Swaps the old items for the new in one change. With 3 items before and 4 now, this is
    // splice(0, 3, four items), and the list view hears of it once.
    items->splice(0, items->get_n_items(), fresh);
    // The button shows whenever there are notifications but can be pressed only with an unread one
    // among them: three read notifications leave it visible and greyed out.
    const bool anyUnread = std::any_of(list.begin(), list.end(), [](const auto& n) { return !n.isRead; });
    markAll.set_visible(!list.empty());
    markAll.set_sensitive(anyUnread);
    // The list and the empty block exclude each other. The empty block also stands in for a store
    // that isn't loaded, and its text tells the two cases apart.
    const bool showsList = store.isLoaded() && !list.empty();
    scroller.set_visible(showsList);
    empty.set_visible(!showsList);
    emptyText.set_text(!store.isLoaded() ? L10n::t("频道通知暂时无法读取") : L10n::t("订阅频道有新视频时会显示在这里"));
    // The scroller asks for a height derived from the number of notifications; the width matches
    // the column's 360.
    scroller.set_size_request(360, static_cast<int>(Window::notificationListHeight(list.size())));
    // The button is offered only until the user has answered. A refresh after the answer, granted
    // or denied, hides it.
    enable.set_visible(store.systemAuthorization() == Library::NotificationAuthorization::notDetermined);
  }
};

void ChannelNotificationsPanel::Content::buildHeader() {
  title.add_css_class("section-title");
  title.set_hexpand(true);
  title.set_xalign(0);
  markAll.add_css_class("mark-all-read");
  markAll.set_has_frame(false);
  // Changes only the store; the panel redraws when the store emits changed.
  markAll.signal_clicked().connect([this] { context.notifications.markAllRead(); });
  header.append(title);
  header.append(markAll);
  header.set_margin(16);
}

void ChannelNotificationsPanel::Content::buildEmpty() {
  emptyIcon.add_css_class("lumet-subtle");
  emptyText.add_css_class("empty-state");
  empty.append(emptyIcon);
  empty.append(emptyText);
  empty.set_size_request(-1, 150);
  empty.set_valign(Gtk::Align::CENTER);
  empty.set_margin_start(24);
  empty.set_margin_end(24);
}

// The notifications' lazy list: a row opens its video and marks it read.
void ChannelNotificationsPanel::Content::buildList() {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect(
      [](const Glib::RefPtr<Gtk::ListItem>& item) { item->set_child(*Gtk::make_managed<NotificationRow>()); });
  // Runs each time a row is given an item, also when scrolling reuses it.
  factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* row = dynamic_cast<NotificationRow*>(item->get_child());
    auto data = std::dynamic_pointer_cast<NotificationItem>(item->get_item());
    if (!row || !data) return;
    // A copy for the closure: a refresh replaces the list items, and the row's action must not
    // depend on the old item surviving until the click.
    const Library::ChannelUpdateNotification n = data->notification;
    row->bind(n, context.minuteTick, [this, n] {
      // If marking as read leads to a refresh, this row may be unbound before open runs. The click
      // handler's copy of the action keeps n alive through both calls.
      context.notifications.markRead(n.id);
      open(n);
    });
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<NotificationRow*>(item->get_child())) row->unbind();
  });
  // The rows are buttons that handle their own clicks, so the list needs no selection.
  auto* list = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(items), factory);
  list->set_margin(8);
  scroller.set_child(*list);
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
}

// The button that asks the desktop for permission to notify.
void ChannelNotificationsPanel::Content::buildEnable() {
  styleLumetButton(enable, LumetButtonVariant::ghost, true);
  enable.set_child(enableLabel);
  enable.set_margin(8);
  enable.signal_clicked().connect([this] {
    // The lambda only starts the coroutine, which holds a reference to the store and not to the
    // lambda, so it doesn't matter when the lambda is destroyed.
    tasks.spawn(
        [this](std::shared_ptr<Platform::Cancellation>) { return requestAuthorization(context.notifications); });
  });
}

ChannelNotificationsPanel::ChannelNotificationsPanel(
    WindowContext& context, std::function<void(const Library::ChannelUpdateNotification&)> open)
    : content_(std::make_unique<Content>(context, std::move(open))) {
  Content& c = *content_;
  add_css_class("notifications-panel");
  set_has_arrow(false);
  set_autohide(true);
  // The column's order is set by the appends below: header, empty block, list, permission button.
  // Refresh hides either the empty block or the list, so the other takes its place.
  c.column.set_size_request(360, -1);
  c.buildHeader();
  c.column.append(c.header);
  c.buildEmpty();
  c.column.append(c.empty);
  c.buildList();
  c.column.append(c.scroller);
  c.buildEnable();
  c.column.append(c.enable);
  set_child(c.column);
  c.connections.push_back(context.notifications.changed.connect([&c] { c.refresh(); }));
  // Shows what the store has at once, then asks the desktop for its permission status, which the
  // user may have changed elsewhere since the last opening.
  signal_show().connect([&c] {
    c.refresh();
    c.tasks.spawn(
        [&c](std::shared_ptr<Platform::Cancellation>) { return c.context.notifications.refreshSystemAuthorization(); });
  });
  // Sets the translated texts and, through its refresh, fills the panel for the first time.
  refreshTexts();
}

// Emptying the list while Content still exists lets the rows unbind, which ends their ticks and
// drops the actions that point into Content.
ChannelNotificationsPanel::~ChannelNotificationsPanel() { content_->items->remove_all(); }

void ChannelNotificationsPanel::refreshTexts() {
  Content& c = *content_;
  c.title.set_text(L10n::t("频道更新"));
  c.markAll.set_label(L10n::t("全部已读"));
  c.enableLabel.setTitle(L10n::t("开启系统通知"));
  // The empty block's text and the rows' times and accessible labels are set during a refresh and
  // a bind, so a new language needs the list rebuilt too.
  c.refresh();
}

}  // namespace Nimbrel::Views
