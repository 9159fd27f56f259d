#pragma once
// Replaces the "INSTANCES" entry of an instance list with the public instances it accepts
// (see accepted_instances), taken from GET "/instances.json" of the instance-list service,
// every 30 minutes; then it logs "InstanceListRefreshJob: Done, sleeping for 30 minutes".
// An answer that brings no accepted instance (the service unreachable, slow or answering
// something else) leaves the entry as it was.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "server/base/process/instance_list.hpp"
#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Net {
class HostOverrides;
}

namespace Pavona::Jobs {

class InstanceListRefreshJob final : public BaseJob {
 public:
  using Config = JobSettings;

  struct Options {
    // The service; empty host: the instance-list host of the outside addresses, https, 443.
    std::string host;
    std::uint16_t port = 443;
    bool tls = true;
    // nullptr: the process's host overrides.
    const Net::HostOverrides* overrides = nullptr;
    // The date the instances' versions are compared with; nothing: the date at the head of the
    // build's software version (Statistics::SoftwareInfo::of_build).
    std::optional<std::chrono::sys_days> own_date;
    // The list kept; required.
    Process::InstanceList* list = nullptr;
    Core::Duration interval = std::chrono::minutes(30);
    // nullptr: the loop's timers.
    JobClock* clock = nullptr;
  };

  // Throws std::invalid_argument without a list.
  explicit InstanceListRefreshJob(Options options);
  Core::Task<void> begin() override;

  // One fetch and store, with its log lines.
  Core::Task<void> refresh();

 private:
  Core::Task<std::string> fetch() const;

  Options options_;
};

}  // namespace Pavona::Jobs
