/*
 * Registers a main-loop source that calls the stored action on each delivery, until the destructor
 * removes it.
 */
#include "app/platform/signal_watch.hpp"

#include <glib-unix.h>

namespace Nimbrel::Platform {

namespace {

gboolean delivered(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The source keeps the address of action_, so the watch must stay where it was built.
SignalWatch::SignalWatch(int signal, std::function<void()> action)
    : action_(std::move(action)), sourceId_(g_unix_signal_add(signal, delivered, &action_)) {}

SignalWatch::~SignalWatch() { g_source_remove(sourceId_); }

}  // namespace Nimbrel::Platform
