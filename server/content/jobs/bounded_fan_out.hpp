#pragma once
// The bounded fan-out of the jobs that work through a list one row at a time, each row in a
// worker fibre of its own, at most a worker limit of them at once.
//
// The fan-out keeps, across all the cycles of its job, the count of active workers and one
// unbuffered completion channel. Before each new worker, when the count is at or above the
// limit, the loop takes one completion message and counts one worker less; it does not look
// at the limit again, so one finished worker lets exactly one new worker start. A worker
// reports on the channel when it ends, after a failure too, and, the channel having no
// buffer, stays parked on its report until the loop next waits at the limit; the count
// therefore carries over from cycle to cycle.
//
// Every worker owns a share of the channel: destroying the fan-out closes the channel, and a
// worker parked on its report then ends at once.
#include <cstdint>
#include <memory>
#include <string>

#include "server/base/core/channel.hpp"
#include "server/base/core/task.hpp"

namespace Pavona::Jobs {

class BoundedFanOut {
 public:
  // With a `trace_prefix`, a wait at the limit is logged at trace level as the prefix and
  // "Fiber limit reached, waiting...", and its end as the prefix and "Fiber limit ok,
  // continuing". Without one it logs nothing.
  explicit BoundedFanOut(std::string trace_prefix = {});
  ~BoundedFanOut();
  BoundedFanOut(const BoundedFanOut&) = delete;
  BoundedFanOut& operator=(const BoundedFanOut&) = delete;

  // Waits for a completion when `limit` or more workers are active, then counts one more and
  // spawns `work` as a worker fibre. An exception that escapes `work` is logged at error
  // level as "<name>: <message>" and the worker still reports its end. The caller's fibre
  // must be the only one that calls spawn.
  Core::Task<void> spawn(std::int32_t limit, Core::Task<void> work, std::string name);

  // Workers counted as active: running, or ended and parked on their report.
  std::int32_t active() const { return active_; }

 private:
  std::string trace_prefix_;
  std::int32_t active_ = 0;
  std::shared_ptr<Core::Channel<bool>> done_;
};

}  // namespace Pavona::Jobs
