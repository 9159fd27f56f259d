// Channel updates reach the desktop's notification service on the session bus; here the bus is
// a private dbus-daemon and the service a stand-in on a connection of its own, which records
// what it is sent and clicks what the test asks it to.
#include "app/library/desktop_notification_center.hpp"

#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/shell/app_delegate.hpp"
#include "tests/app/library/library_test_folder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Nimbrel::Library {
namespace {

// The argument types of Notify must agree with the format string that call() unpacks. GDBus checks
// incoming calls against this description and refuses undeclared methods or mismatched arguments
// before call() runs.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// One recorded Notify call. sound and identifier come from the hints and stay empty when the
// sender gave none.
struct Shown {
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string sound;
  std::string identifier;
};

// Answers on a connection of its own, so calls and signals really cross the bus daemon instead of
// being short-circuited inside one connection. GDBus keeps this as callback data, so an instance
// has to stay at one address for its whole life.
class NotificationServer {
 public:
  explicit NotificationServer(const char* address) {
    // The message bus flag makes GDBus register with the daemon, without which the connection has
    // no unique name and cannot own a well-known one.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    node_ = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // The property getter and setter stay null because the interface declares no properties.
    static const GDBusInterfaceVTable table{&NotificationServer::call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that finds the name owned
    // can already call it.
    object_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node_->interfaces[0],
                                                &table, this, nullptr, nullptr);
    name_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<NotificationServer*>(self)->owned_ = true; },
        nullptr, this, nullptr);
    // The name arrives through a main loop callback. Waiting here means that a center asked after
    // construction finds the service present.
    Platform::iterateMainLoopUntil([&] { return owned_; });
  }
  // Undoes the constructor in reverse. The tests share one bus, so the name has to be given up for
  // a test that expects no service.
  ~NotificationServer() {
    g_bus_unown_name(name_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Broadcasts to everyone on the bus, since no destination is given. A floating variant from
  // g_variant_new is consumed here, and the flush sends the signal before the method returns.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // In order of arrival; the entry at index i was answered with notification number i + 41.
  std::vector<Shown> shown;

 private:
  // Runs from the main loop, so only while a test iterates it. Each path answers the invocation
  // once, which also gives up the invocation.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    if (std::string_view(method) == "GetCapabilities") {
      const gchar* capabilities[] = {"actions", "body", "sound", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // Strings marked & are borrowed from parameters and must not be freed, while the action
    // iterator and the hints dictionary are owned here and released below. The null targets skip
    // the arguments that no test looks at.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions, &hints,
                  nullptr);
    Shown entry{summary, body, {}, {}, {}};
    // The service's protocol sends actions as a flat list of alternating key and label, so
    // actions[0] is the key of the first action.
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) entry.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const gchar* text = nullptr;
    // A lookup that finds no such key, or a value that is not a string, returns false and leaves
    // the field empty.
    if (g_variant_lookup(hints, "sound-name", "&s", &text)) entry.sound = text;
    if (g_variant_lookup(hints, "x-nimbrel-identifier", "&s", &text)) entry.identifier = text;
    g_variant_unref(hints);
    self->shown.push_back(entry);
    // The entry is already stored, so the first notification gets 1 + 40 = 41 and the second 42.
    // The click test relies on these numbers.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", static_cast<guint32>(self->shown.size() + 40)));
  }

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
};

// Where await() leaves what a task produced: a result or an exception, with done set in both
// cases.
template <class T>
struct Outcome {
  std::optional<T> result;
  std::exception_ptr failure;
  bool done = false;
};

// A coroutine of its own, not a lambda: its frame holds its arguments.
template <class T>
Platform::Task<void> await(Platform::Task<T> task, Outcome<T>* outcome) {
  try {
    outcome->result = co_await std::move(task);
  } catch (...) {
    outcome->failure = std::current_exception();
  }
  // Set last and after failures too; otherwise the loop in run() would never end for a task that
  // throws.
  outcome->done = true;
}

// Turns a task into a blocking call by iterating the main loop until it ends. Its exception is
// rethrown on the test's own stack, where EXPECT_THROW can catch it.
template <class T>
T run(Platform::Task<T> task) {
  Outcome<T> outcome;
  Platform::TaskGroup group;
  auto shared = std::make_shared<Platform::Task<T>>(std::move(task));
  // The coroutine writes to outcome through a pointer, so this frame must outlive it; the wait on
  // done below sees to that.
  group.spawn([&](auto) { return await(std::move(*shared), &outcome); });
  Platform::iterateMainLoopUntil([&] { return outcome.done; });
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  return *outcome.result;
}

// Gives a void task a value, because Outcome cannot hold an optional of void. An exception passes
// through the co_await unchanged.
Platform::Task<bool> finished(Platform::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

// Picked for void tasks as the non-template overload; the inner call carries a Task<bool> and so
// goes to the template.
void run(Platform::Task<void> task) { run(finished(std::move(task))); }

// The daemon is started once for the suite, while each test gets a fresh folder_ for its store
// file.
class DesktopNotifications : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Also points the session bus address in the environment at this daemon, so code that opens
    // the session bus lands here and not on the desktop.
    g_test_dbus_up(bus);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
  static GTestDBus* bus;
  LibraryTest::TempFolder folder_;
};
GTestDBus* DesktopNotifications::bus = nullptr;

// No NotificationServer exists here, so the name has no owner. The state is undetermined until the
// first refresh turns it into denied, and both asking and posting fail with an exception.
TEST_F(DesktopNotifications, WithoutAServiceNothingIsAuthorized) {
  auto center = std::make_shared<DesktopNotificationCenter>();
  ChannelNotificationStore store(folder_.path() / "channel-notifications.json", center);
  EXPECT_EQ(store.systemAuthorization(), NotificationAuthorization::notDetermined);
  run(store.refreshSystemAuthorization());
  EXPECT_EQ(store.systemAuthorization(), NotificationAuthorization::denied);
  EXPECT_THROW(run(center->requestAuthorization()), Platform::SystemError);
  EXPECT_THROW(run(center->add({"channel-update-c:dQw4w9WgXcQ", "C", "T", "dQw4w9WgXcQ"})), Platform::SystemError);
}

TEST_F(DesktopNotifications, PostsWithSoundAndReportsTheClickToTheDelegate) {
  NotificationServer server(g_test_dbus_get_bus_address(bus));
  auto center = std::make_shared<DesktopNotificationCenter>();
  ChannelNotificationStore store(folder_.path() / "channel-notifications.json", center);
  run(store.refreshSystemAuthorization());
  EXPECT_EQ(store.systemAuthorization(), NotificationAuthorization::authorized);
  EXPECT_TRUE(run(center->requestAuthorization()));

  ChannelUpdateNotification first{"UCa:dQw4w9WgXcQ", "dQw4w9WgXcQ", "New song", "UCa", "Rick",
                                  std::nullopt,      std::nullopt,  0,          false};
  auto second = first;
  // Both identifiers differ from the first record's, so a click can be traced to one video.
  second.id = "UCa:abcdefghijk";
  second.videoID = "abcdefghijk";
  for (const auto& record : {first, second}) {
    // Each add finishes before the next starts, which fixes the numbers: 41 for the first record,
    // 42 for the second.
    run(center->add({systemNotificationIdentifier(record), record.channelName, record.videoTitle, record.videoID}));
  }
  ASSERT_EQ(server.shown.size(), 2u);
  EXPECT_EQ(server.shown[0].summary, "Rick");
  EXPECT_EQ(server.shown[0].body, "New song");
  EXPECT_EQ(server.shown[0].sound, "message-new-instant");
  EXPECT_EQ(server.shown[0].identifier, "channel-update-UCa:dQw4w9WgXcQ");
  ASSERT_FALSE(server.shown[0].actions.empty());
  EXPECT_EQ(server.shown[0].actions[0], "default");
  EXPECT_EQ(center->openCount(), 2u);

  LibraryTest::TempFolder settings;
  Platform::UserDefaults defaults(settings.path() / "defaults.json");
  LocalServiceManager services({settings.path() / "root", std::nullopt, ServicePorts{}, untranslated});
  int activations = 0;
  NoticeCenter notices;
  // Of the three callbacks only the middle one is counted, and one click is expected to call it
  // once.
  AppDelegate delegate(services, {[] {}, [&] { ++activations; }, [] {}}, notices, defaults);
  int opened = 0;
  const auto notice = notices.openChannelUpdateVideo.observe([&] { ++opened; });
  std::vector<std::optional<std::string>> clicks;
  // Records the click and hands it on to the delegate, so the wait below covers the whole path
  // from bus signal to notice.
  center->clicked.connect([&](const std::optional<std::string>& videoID) {
    clicks.push_back(videoID);
    delegate.didReceiveNotificationResponse(videoID);
  });

  // A click on another action, on a notification of another program and on a closed one are
  // not clicks on a channel update. The service's signals arrive in the order it sent them, so
  // once the last click is seen the ones before it have been looked at.
  server.emit("ActionInvoked", g_variant_new("(us)", 41u, "other"));
  // 7 is a number this server never gave out.
  server.emit("ActionInvoked", g_variant_new("(us)", 7u, "default"));
  // Closing 42 makes the center forget it, so the click on 42 that follows must be ignored.
  server.emit("NotificationClosed", g_variant_new("(uu)", 42u, 2u));
  server.emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
  server.emit("ActionInvoked", g_variant_new("(us)", 41u, "default"));
  // Waits for the notice, the far end of the path, and not merely for the signal.
  Platform::iterateMainLoopUntil([&] { return opened == 1; });
  EXPECT_EQ(clicks, (std::vector<std::optional<std::string>>{"dQw4w9WgXcQ"}));
  EXPECT_EQ(defaults.string(Platform::Settings::pendingChannelNotificationVideoID.key), "dQw4w9WgXcQ");
  EXPECT_EQ(activations, 1);
  // Two were open and 42 was closed; the click on 41 does not itself lower the count.
  EXPECT_EQ(center->openCount(), 1u);
  const_cast<sigc::connection&>(notice).disconnect();
}

}  // namespace
}  // namespace Nimbrel::Library
