#pragma once
// Receives the notices of new channel videos and the registrations of the notification
// stream's listeners, and hands each notice to the listeners over its own database
// connection. For now it only waits.
#include <string>

#include "server/jobs/base_job.hpp"
#include "server/process/video_notification.hpp"

namespace Pavona::Jobs {

class NotificationJob final : public BaseJob {
 public:
  using Config = JobSettings;

  NotificationJob(Process::NotificationQueue& notifications, Process::ListenerQueue& listeners,
                  std::string database_url);
  Core::Task<void> begin() override;

 private:
  Process::NotificationQueue& notifications_;
  Process::ListenerQueue& listeners_;
  std::string database_url_;
};

}  // namespace Pavona::Jobs
