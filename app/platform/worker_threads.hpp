#pragma once
// Threads an object owns for blocking work (a download, a remux, a streamed transfer): each
// runs with a GCancellable that stop() cancels before it waits for every thread to end, so no
// thread outlives its owner. What a thread hands back goes through runOnMainLoop, which never
// waits for the main loop: stop() may run on the main thread.
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace Nimbrel::Platform {

class WorkerThreads {
 public:
  WorkerThreads();
  // stop().
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Runs `work` on a thread of its own; stop() cancels `cancellable` (the owner may cancel it
  // earlier). After stop(), nothing starts and `work` is dropped.
  void spawn(GCancellable* cancellable, std::function<void()> work);
  // Cancels every running thread's cancellable and joins them all.
  void stop();
  // The threads not yet joined (finished ones are joined at the next spawn or stop).
  std::size_t size() const;

  // The worker threads of the process whose work runs now, whoever owns them.
  static std::size_t running();

 private:
  struct Worker;
  mutable std::mutex mutex_;
  std::list<std::unique_ptr<Worker>> workers_;
  bool stopped_ = false;
};

}  // namespace Nimbrel::Platform
