// Showing the data folders in the desktop's file manager: the freedesktop FileManager1
// interface on the session bus selects the folder in its parent's window; without it, the
// default handler of file addresses opens the folder itself.
#include "app/platform/glib_owners.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "lib/files/private_files.hpp"

#include <gio/gio.h>

namespace Nimbrel {

namespace {

void openWithDefaultHandler(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void onShown(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  g_error_free(error);
  openWithDefaultHandler(*uri);
}

void reveal(const std::filesystem::path& folder) {
  try {
    Files::create_folders(folder, 0700);
  } catch (const std::system_error&) {
  }
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return;
  const std::string text = uri;
  g_free(uri);
  const Platform::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    openWithDefaultHandler(text);
    return;
  }
  const char* uris[] = {text.c_str(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, onShown, new std::string(text));
}

}  // namespace

void LocalServiceManager::revealDataDirectory() const { reveal(options_.dataRoot); }

void LocalServiceManager::revealLogsDirectory() const { reveal(options_.dataRoot / "Logs"); }

}  // namespace Nimbrel
