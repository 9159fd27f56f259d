/*
 * Wraps each piece of work in run_worker, which logs what escapes it and then reports on the
 * shared channel. spawn takes such a report only when the count has reached the limit, and does so
 * before starting the next worker.
 */
#include "server/content/jobs/bounded_fan_out.hpp"

#include <exception>
#include <utility>

#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"

namespace Pavona::Jobs {

namespace {

Core::Task<void> run_worker(std::shared_ptr<Core::Channel<bool>> done, Core::Task<void> work, std::string name) {
  try {
    co_await std::move(work);
  } catch (const std::exception& e) {
    Core::log(Core::LogLevel::Error, [&] { return name + ": " + e.what(); });
  } catch (...) {
    Core::log(Core::LogLevel::Error, [&] { return name + ": unknown exception"; });
  }
  try {
    co_await done->send(true, Core::kNoDeadline);
  } catch (const Core::ChannelClosed&) {
    // The job is gone; nobody counts this worker any more.
  }
}

}  // namespace

BoundedFanOut::BoundedFanOut(std::string trace_prefix)
    : trace_prefix_(std::move(trace_prefix)), done_(std::make_shared<Core::Channel<bool>>(0)) {}

BoundedFanOut::~BoundedFanOut() { done_->close(); }

Core::Task<void> BoundedFanOut::spawn(std::int32_t limit, Core::Task<void> work, std::string name) {
  // The limit must be positive, since with no worker active nothing would end the wait. If it
  // drops from 5 to 2 with 5 active, one report gives 4 and the new worker makes 5 again.
  if (active_ >= limit) {
    if (!trace_prefix_.empty())
      Core::log(Core::LogLevel::Trace, [&] { return trace_prefix_ + "Fiber limit reached, waiting..."; });
    const std::optional<bool> finished = co_await done_->receive(Core::kNoDeadline);
    if (finished && *finished) {
      if (!trace_prefix_.empty())
        Core::log(Core::LogLevel::Trace, [&] { return trace_prefix_ + "Fiber limit ok, continuing"; });
      --active_;
    }
  }
  ++active_;
  Core::spawn(run_worker(done_, std::move(work), name), name);
}

}  // namespace Pavona::Jobs
