/*
 * Broadcasts one D-Bus signal on the user's session bus without a running main loop. post() finds
 * the bus address, then performs two asynchronous GIO steps in order, connecting and flushing,
 * with the signal queued in between. A private main context, iterated only inside Step::wait(),
 * delivers the callbacks, and both steps share one cancellable. Errors are dropped at each stage,
 * so the caller learns nothing of the outcome.
 */
#include "bridge/host/request_notification.hpp"

#include "bridge/protocol/browser_bridge_request.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace Orvel::Bridge::RequestNotification {

static_assert(BrowserBridgeRequest::notificationName == "app.orvel.nimbrel.browser.request");

namespace {

// Applies to each step by itself: connecting and flushing may take 2 s each, so post() can block
// for about 4 s.
constexpr unsigned kDeadlineMilliseconds = 2000;

// A variable that is set but empty counts as unset. An empty result makes post() return before it
// creates anything.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return {};
  std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  // Characters such as a comma or semicolon separate parts of a D-Bus address, so a path that
  // holds one must be escaped.
  std::unique_ptr<char, decltype(&g_free)> escaped(g_dbus_address_escape_value(socket.c_str()), &g_free);
  return "unix:path=" + std::string(escaped.get());
}

// Runs one asynchronous GIO step on a private main context until it completes or the
// deadline passes; then cancels it and waits for its (cancelled) completion.
struct Step {
  GMainContext* context;
  GCancellable* cancellable;
  bool done = false;
  bool expired = false;
  GObject* connection = nullptr;

  void wait() {
    GSource* timeout = g_timeout_source_new(kDeadlineMilliseconds);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
          static_cast<Step*>(data)->expired = true;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // The timer has to sit on the context iterated here; on another one it would never fire.
    g_source_attach(timeout, context);
    while (!done && !expired) g_main_context_iteration(context, TRUE);
    if (!done) {
      // Cancelling only asks for an early end. The callback still writes to this Step, which lives
      // on the caller's stack, so returning before it has run would leave it a dangling pointer.
      g_cancellable_cancel(cancellable);
      while (!done) g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
};

}  // namespace

void post() {
  std::string address = sessionBusAddress();
  if (address.empty()) return;

  GMainContext* context = g_main_context_new();
  // GIO delivers a callback to the context that was the thread's default when the operation
  // started, so this must precede the connect step.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();

  Step connect{context, cancellable};
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        step->connection = G_OBJECT(g_dbus_connection_new_for_address_finish(result, nullptr));
        step->done = true;
      },
      &connect);
  connect.wait();

  if (auto* connection = G_DBUS_CONNECTION(connect.connection)) {
    const std::string path(objectPath);
    const std::string interface(interfaceName);
    const std::string member(memberName);
    if (g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), interface.c_str(), member.c_str(), nullptr,
                                      nullptr)) {
      // Emitting only queues the message; without the flush the connection could be released
      // before the signal is written.
      Step flush{context, cancellable};
      g_dbus_connection_flush(
          connection, cancellable,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
            static_cast<Step*>(data)->done = true;
          },
          &flush);
      flush.wait();
    }
    g_object_unref(connection);
  }

  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace Orvel::Bridge::RequestNotification
