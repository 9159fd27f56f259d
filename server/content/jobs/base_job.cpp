/*
 * Parks a fibre by awaiting, without a deadline, a local event nothing sets.
 */
#include "server/content/jobs/base_job.hpp"

#include "server/base/core/event.hpp"

namespace Pavona::Jobs {

Core::Task<void> BaseJob::wait_forever() {
  Core::Event never;
  for (;;) co_await never.wait(Core::kNoDeadline);
}

}  // namespace Pavona::Jobs
