/*
 * Owns the jobs in the order they were added and spawns, in that order, those whose config enables
 * them.
 */
#include "server/jobs/job_list.hpp"

#include "server/core/loop.hpp"

namespace Pavona::Jobs {

void JobList::add(std::unique_ptr<BaseJob> job) { jobs_.push_back(std::move(job)); }

void JobList::start_all() {
  for (const auto& job : jobs_)
    if (job->config().enable) Core::spawn(job->begin(), job->name());
}

JobList& JOB_LIST() {
  static JobList list;
  return list;
}

}  // namespace Pavona::Jobs
