#pragma once
// Runs a task of the application to its end on the GLib main loop, for tests that have no
// loop of their own running: its value, or the exception it ended with.
#include "app/platform/main_loop_task.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace NimbrelTest {

namespace Detail {

template <class T>
Nimbrel::Platform::Task<void> driveInto(std::shared_ptr<Nimbrel::Platform::Cancellation> keep,
                                        Nimbrel::Platform::Task<T> task, std::optional<T>* value,
                                        std::exception_ptr* error, bool* done) {
  try {
    *value = co_await task;
  } catch (...) {
    *error = std::current_exception();
  }
  keep.reset();
  *done = true;
}

}  // namespace Detail

// `make` gets the task's cancellation; `cancelAfter`, when given, cancels it after that many
// milliseconds of the loop.
template <class T>
T runTask(const std::function<Nimbrel::Platform::Task<T>(const Nimbrel::Platform::Cancellation&)>& make,
          std::optional<unsigned> cancelAfter = std::nullopt) {
  using namespace Nimbrel::Platform;
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  TaskGroup group;
  const TaskHandle handle = group.spawn([&](std::shared_ptr<Cancellation> c) {
    Task<T> task = make(*c);
    return Detail::driveInto<T>(c, std::move(task), &value, &error, &done);
  });
  guint timer = 0;
  if (cancelAfter) {
    timer = g_timeout_add(
        *cancelAfter,
        [](gpointer h) -> gboolean {
          static_cast<const TaskHandle*>(h)->cancel();
          return G_SOURCE_REMOVE;
        },
        const_cast<TaskHandle*>(&handle));
  }
  iterateMainLoopUntil([&] { return done; });
  if (timer && !handle.isCancelled()) g_source_remove(timer);
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

}  // namespace NimbrelTest
