/*
 * Runs functions on threads of their own that stop() cancels and joins. spawn() also clears out
 * workers that have finished, so the list does not keep them until the end; a count shared by all
 * instances tracks the work still running. After stop() no new work starts.
 */
#include "app/platform/worker_threads.hpp"

#include "app/platform/glib_owners.hpp"

#include <atomic>

namespace Nimbrel::Platform {

namespace {

std::atomic<std::size_t> runningWorkers{0};

}  // namespace

struct WorkerThreads::Worker {
  GObjectPtr<GCancellable> cancellable;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;

  explicit Worker(GCancellable* c) : cancellable(GObjectPtr<GCancellable>::retain(c)) {}
  ~Worker() {
    if (thread.joinable()) thread.join();
  }
};

WorkerThreads::WorkerThreads() = default;

WorkerThreads::~WorkerThreads() { stop(); }

void WorkerThreads::spawn(GCancellable* cancellable, std::function<void()> work) {
  // Declared before the lock, so it is destroyed after the unlock and the joins happen without
  // holding the mutex.
  std::list<std::unique_ptr<Worker>> finished;
  const std::lock_guard lock(mutex_);
  if (stopped_) return;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done->load()) {
      finished.push_back(std::move(*it));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  auto worker = std::make_unique<Worker>(cancellable);
  ++runningWorkers;
  worker->thread = std::thread([done = worker->done, work = std::move(work)] {
    work();
    --runningWorkers;
    // Set last: a worker seen as done has only to return, so joining it is short.
    done->store(true);
  });
  workers_.push_back(std::move(worker));
}

void WorkerThreads::stop() {
  std::list<std::unique_ptr<Worker>> joining;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    joining.swap(workers_);
  }
  // All are cancelled before the first join, so they wind down side by side.
  for (const auto& worker : joining) g_cancellable_cancel(worker->cancellable.get());
  // Each worker joins as it goes.
  joining.clear();
}

std::size_t WorkerThreads::size() const {
  const std::lock_guard lock(mutex_);
  return workers_.size();
}

std::size_t WorkerThreads::running() { return runningWorkers.load(); }

}  // namespace Nimbrel::Platform
