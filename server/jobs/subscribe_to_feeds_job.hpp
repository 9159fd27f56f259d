#pragma once
// Subscribes channels to push notices of their feed updates at the feed hub, signing
// its requests with the HMAC key.
// For now it only waits.
#include <string>

#include "server/jobs/base_job.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class SubscribeToFeedsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  SubscribeToFeedsJob(Pg::Pool& db, std::string hmac_key);
  Core::Task<void> begin() override;

 private:
  Pg::Pool& db_;
  std::string hmac_key_;
};

}  // namespace Pavona::Jobs
