#pragma once
// A background job of the server: started once as a fibre of its own at start-up, it runs
// until the process ends.
#include <string>

#include "server/base/config/jobs_config.hpp"
#include "server/base/core/task.hpp"

namespace Pavona::Jobs {

class BaseJob {
 public:
  BaseJob(const BaseJob&) = delete;
  BaseJob& operator=(const BaseJob&) = delete;
  virtual ~BaseJob() = default;

  // The job's work; never returns. An exception that escapes it ends only this job and is
  // reported under the job's name.
  virtual Core::Task<void> begin() = 0;

  // The class name, "RefreshChannelsJob".
  const std::string& name() const { return name_; }
  // The job's own settings record, made with `enable` true; the start-up puts the job's record
  // of the configuration's `jobs` section in its place. A disabled job is not started.
  JobSettings& config() { return config_; }
  const JobSettings& config() const { return config_; }

 protected:
  explicit BaseJob(std::string name) : name_(std::move(name)) {}

  // Suspends the calling fibre for the rest of the process.
  static Core::Task<void> wait_forever();

 private:
  std::string name_;
  JobSettings config_;
};

}  // namespace Pavona::Jobs
