// Showing the data folders asks the desktop's file manager on the session bus; here the bus is
// a private dbus-daemon and the file manager a stand-in object on it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/main_loop_task.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// GDBus checks an incoming call against this description before handing it on, so the argument
// types here must agree with the "(as&s)" that the handler unpacks: an array of addresses, then
// one string.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startupId" direction="in"/>
    </method>
  </interface>
</node>)";

struct FileManager {
  std::vector<std::string> shown;

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FileManager*>(data);
    if (std::string_view(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // "as" allocates an iterator that must be freed below, while "&s" only borrows the text from
      // the parameters. Each address is therefore copied into the vector before the call ends.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      while (g_variant_iter_next(uris, "&s", &uri)) self->shown.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // Every call is answered, even one of another method, so that no caller waits for its timeout.
    // A null value stands for an empty reply, and returning it also uses up the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

TEST(RevealFolder, AsksTheFileManagerToShowTheFolderItCreated) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Starting the bus points the session address of this process at it, so this has to come before
  // the first request for a session connection.
  g_test_dbus_up(bus);
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);

  FileManager manager;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  const GDBusInterfaceVTable table{FileManager::call, nullptr, nullptr, {}};
  // The object is registered before the name is requested: whoever sees the name owned already
  // finds something that answers at this path.
  const guint object = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                         node->interfaces[0], &table, &manager, nullptr, nullptr);
  bool owned = false;
  const guint name = g_bus_own_name_on_connection(
      connection, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; }, nullptr, &owned,
      nullptr);
  // The name is granted through a callback on the main loop. Without this wait the request below
  // could go out while nobody owns the name.
  Nimbrel::Platform::iterateMainLoopUntil([&] { return owned; });

  const NimbrelTest::TempFolder folder("nimbrel-reveal");
  Nimbrel::LocalServiceManager::Options options;
  // The space in the folder name makes the test cover escaping: the address expected below has %20
  // in its place.
  options.dataRoot = folder / "Nimbrel data";
  const Nimbrel::LocalServiceManager supervisor(options);
  supervisor.revealLogsDirectory();
  Nimbrel::Platform::iterateMainLoopUntil([&] { return !manager.shown.empty(); });
  EXPECT_EQ(manager.shown, std::vector<std::string>{"file://" + folder.path().string() + "/Nimbrel%20data/Logs"});
  // Nothing in the test made this folder, so its existence and its owner-only mode come from the
  // reveal call.
  EXPECT_EQ(NimbrelTest::modeOf(options.dataRoot / "Logs"), 0700u);

  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(connection, object);
  g_dbus_node_info_unref(node);
  // The connection is released before the bus goes down, because g_test_dbus_down waits for the
  // shared session connection to be gone.
  g_object_unref(connection);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// Without a file manager on the bus and without a handler of folders, the caller learns which
// folder nothing showed.
TEST(RevealFolder, WithoutAFileManagerTellsWhichFolderNothingShowed) {
  const NimbrelTest::TempFolder folder("nimbrel-reveal-unopened");
  // No desktop entries anywhere: nothing handles a folder's address.
  fs::create_directories(folder / "share");
  // The data variables steer the search for desktop entries, the configuration ones that for
  // default applications. Both the user's and the system's places lead to the same empty folder.
  g_setenv("XDG_DATA_HOME", (folder / "share").c_str(), true);
  g_setenv("XDG_DATA_DIRS", (folder / "share").c_str(), true);
  g_setenv("XDG_CONFIG_HOME", (folder / "share").c_str(), true);
  g_setenv("XDG_CONFIG_DIRS", (folder / "share").c_str(), true);
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);

  Nimbrel::LocalServiceManager::Options options;
  options.dataRoot = folder / "data";
  const Nimbrel::LocalServiceManager supervisor(options);
  std::optional<fs::path> unopened;
  supervisor.revealLogsDirectory([&](const fs::path& path) { unopened = path; });
  Nimbrel::Platform::iterateMainLoopUntil([&] { return unopened.has_value(); });
  // The callback gets the plain path, not an escaped file address.
  EXPECT_EQ(unopened, options.dataRoot / "Logs");

  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
