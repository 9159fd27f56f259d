// Showing the data folders in the desktop's file manager: the freedesktop FileManager1
// interface on the session bus selects the folder in its parent's window; without it, the
// default handler of file addresses opens the folder itself; when that fails too, the caller
// is told, to show the folder's path instead.
#include "app/platform/glib_owners.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "lib/files/private_files.hpp"

#include <gio/gio.h>

namespace Nimbrel {

namespace {

// What a reveal still needs once the file manager has answered: the folder, and whom to tell
// when nothing shows it.
struct Reveal {
  std::filesystem::path folder;
  std::string uri;
  LocalServiceManager::Unopened unopened;
};

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
  g_error_free(error);
  if (reveal->unopened) reveal->unopened(reveal->folder);
}

void openWithDefaultHandler(std::unique_ptr<Reveal> reveal) {
  const std::string uri = reveal->uri;
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, onLaunched, reveal.release());
}

void onShown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  g_error_free(error);
  openWithDefaultHandler(std::move(reveal));
}

void reveal(const std::filesystem::path& folder, LocalServiceManager::Unopened unopened) {
  try {
    Files::create_folders(folder, 0700);
  } catch (const std::system_error&) {
  }
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) {
    if (unopened) unopened(folder);
    return;
  }
  auto pending = std::make_unique<Reveal>(Reveal{folder, uri, std::move(unopened)});
  g_free(uri);
  const Platform::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    openWithDefaultHandler(std::move(pending));
    return;
  }
  const char* uris[] = {pending->uri.c_str(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, onShown, pending.release());
}

}  // namespace

void LocalServiceManager::revealDataDirectory(Unopened unopened) const {
  reveal(options_.dataRoot, std::move(unopened));
}

void LocalServiceManager::revealLogsDirectory(Unopened unopened) const {
  reveal(options_.dataRoot / "Logs", std::move(unopened));
}

}  // namespace Nimbrel
