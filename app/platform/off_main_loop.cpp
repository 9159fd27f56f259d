#include "app/platform/off_main_loop.hpp"

namespace Nimbrel::Platform::Detail {

namespace {

void runJob(gpointer data, gpointer) {
  const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
  (*job)();
}

GThreadPool* pool() {
  // Two workers: enough for the decoding the application does, and never a thread per call.
  static GThreadPool* const threads = g_thread_pool_new(runJob, nullptr, 2, FALSE, nullptr);
  return threads;
}

}  // namespace

void runOnWorker(std::function<void()> job) {
  g_thread_pool_push(pool(), new std::function<void()>(std::move(job)), nullptr);
}

}  // namespace Nimbrel::Platform::Detail

namespace Nimbrel::Platform {

void runOnMainLoop(std::function<void()> job) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace Nimbrel::Platform
