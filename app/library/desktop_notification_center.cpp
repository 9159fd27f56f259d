/*
 * Shows notifications through the desktop's notification service on the session bus and reports
 * clicks on them. The bus is opened and its signals subscribed at the first call, not at
 * construction. add files the video id under the number the service returns; onSignal looks that
 * number up to emit `clicked`, and forgets it once the notification closes.
 */
#include "app/library/desktop_notification_center.hpp"

#include "app/platform/gio_await.hpp"
#include "app/translations/l10n.hpp"

namespace Nimbrel::Library {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The action a click on the notification's body invokes.
constexpr const char* kDefaultAction = "default";
}  // namespace

DesktopNotificationCenter::DesktopNotificationCenter(GDBusConnection* connection)
    : connection_(Platform::GObjectPtr<GDBusConnection>::retain(connection)) {}

const std::shared_ptr<DesktopNotificationCenter>& DesktopNotificationCenter::current() {
  static const auto center = std::make_shared<DesktopNotificationCenter>();
  return center;
}

// The subscriptions hold a bare `this`, so they must end before the object does.
DesktopNotificationCenter::~DesktopNotificationCenter() {
  if (!connection_) return;
  if (actionSubscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), actionSubscription_);
  if (closedSubscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), closedSubscription_);
}

GDBusConnection* DesktopNotificationCenter::connection() {
  if (!connection_) {
    Platform::GErrorOwner error;
    // Blocks the calling thread until the bus answers. On failure connection_ stays empty, so the
    // next call tries again.
    connection_ = Platform::GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!connection_) throw Platform::SystemError(error.message());
  }
  // One id stands for both subscriptions, since they are made together; GDBus ids are never 0, so
  // 0 means not yet subscribed.
  if (!actionSubscription_) {
    actionSubscription_ = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, kService, "ActionInvoked",
                                                             kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &DesktopNotificationCenter::onSignal, this, nullptr);
    closedSubscription_ = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, kService, "NotificationClosed",
                                                             kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &DesktopNotificationCenter::onSignal, this, nullptr);
  }
  return connection_.get();
}

// The caller owns the returned reply and must unref it. A floating `parameters` is taken over by
// the D-Bus call. A reply of another type than `replyType` comes back as an error, so callers can
// unpack without checking.
Platform::Task<GVariant*> DesktopNotificationCenter::call(const char* method, GVariant* parameters,
                                                          const char* replyType) {
  GDBusConnection* bus = connection();
  Platform::AsyncCall calling([&](GAsyncReadyCallback done, gpointer data) {
    g_dbus_connection_call(bus, kService, kPath, kService, method, parameters, G_VARIANT_TYPE(replyType),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, done, data);
  });
  const auto result = co_await calling;
  Platform::GErrorOwner error;
  GVariant* reply = g_dbus_connection_call_finish(bus, result.get(), error.out());
  if (!reply) throw Platform::SystemError(error.message());
  co_return reply;
}

Platform::Task<NotificationAuthorization> DesktopNotificationCenter::authorizationStatus() {
  try {
    // Only the fact of an answer matters; the capabilities themselves are dropped unread.
    GVariant* reply = co_await call("GetCapabilities", nullptr, "(as)");
    g_variant_unref(reply);
    co_return NotificationAuthorization::authorized;
  } catch (const Platform::SystemError&) {
    co_return NotificationAuthorization::denied;
  }
}

// A failed call throws here, whereas authorizationStatus turns the same failure into denied.
Platform::Task<bool> DesktopNotificationCenter::requestAuthorization() {
  // Nothing to ask: a service that answers shows what it is sent.
  GVariant* reply = co_await call("GetCapabilities", nullptr, "(as)");
  g_variant_unref(reply);
  co_return true;
}

Platform::Task<void> DesktopNotificationCenter::add(SystemNotificationRequest request) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The service reads the actions as pairs, a key and then its label, so these two lines belong
  // together in this order.
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", L10n::t("打开").c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
  g_variant_builder_add(&hints, "{sv}", "x-nimbrel-identifier", g_variant_new_string(request.identifier.c_str()));
  // Takes over both builders and copies the strings. The 0 replaces no earlier notification, the
  // empty string names no icon, and -1 leaves the display time to the service.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Nimbrel", 0u, "", request.title.c_str(),
                                       request.body.c_str(), &actions, &hints, -1);
  GVariant* reply = co_await call("Notify", parameters, "(u)");
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  // `request` is held by value, so it is still there after the wait. The number exists only once
  // the service has replied.
  videoIDs_[id] = request.videoID;
}

void DesktopNotificationCenter::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotificationCenter*>(data);
  const std::string_view name(signal);
  // The type is tested before unpacking because g_variant_get requires a format that matches the
  // value.
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // "&s" borrows the text from `parameters`, so `action` must not be freed or kept beyond this
    // call.
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = self->videoIDs_.find(id);
    // Notifications of other programs raise the same signal; their numbers are normally not in the
    // map and end here.
    if (found == self->videoIDs_.end() || std::string_view(action) != kDefaultAction) return;
    self->clicked.emit(found->second);
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Drops the entry whatever the reason, so the map does not keep closed notifications; an
    // unknown number erases nothing.
    self->videoIDs_.erase(id);
  }
}

}  // namespace Nimbrel::Library
