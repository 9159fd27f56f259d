#include "server/content/jobs/job_list.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"

namespace Pavona::Jobs {

namespace {

// A spawned fibre starts running at once, inside start_all; the job's first step waits one
// turn of the loop, so the start-up goes on first and the server's ready line comes before
// any line a job logs.
Core::Task<void> begin_after_start_up(BaseJob& job) {
  co_await Core::sleep(Core::Duration::zero());
  co_await job.begin();
}

}  // namespace

void JobList::add(std::unique_ptr<BaseJob> job) { jobs_.push_back(std::move(job)); }

void JobList::start_all() {
  for (const auto& job : jobs_)
    if (job->config().enable) Core::spawn(begin_after_start_up(*job), job->name());
}

}  // namespace Pavona::Jobs
