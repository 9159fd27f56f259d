#pragma once
// The server's background jobs, in the order they were added.
#include <memory>
#include <vector>

#include "server/content/jobs/base_job.hpp"

namespace Pavona::Jobs {

class JobList {
 public:
  void add(std::unique_ptr<BaseJob> job);
  // Spawns, in list order, one fibre running begin() for each job whose `enable` is on; the
  // jobs begin once the caller has gone on to its next wait.
  void start_all();

  const std::vector<std::unique_ptr<BaseJob>>& jobs() const { return jobs_; }

 private:
  std::vector<std::unique_ptr<BaseJob>> jobs_;
};

}  // namespace Pavona::Jobs
