#pragma once
// Receives the notices of new channel videos and the registrations of the notification
// stream's listeners, and hands each notice to the listeners over its own database
// connection.
//
// Listener side: the job LISTENs on the database channel "notifications" with a connection of
// its own and sends every notification to every registered listener channel in turn, waiting
// while a channel's buffer is full. A registration (add true) adds a channel, a withdrawal
// removes it; a channel that its stream has closed is dropped at the next send. A lost
// connection is opened again after a pause. The notices of the other queue are not handled
// yet: that queue only waits.
#include <memory>
#include <string>
#include <vector>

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
  using ListenerChannel = Core::Channel<Pg::Notification>;

  Core::Task<void> take_registrations();
  Core::Task<void> relay_notifications();

  Process::NotificationQueue& notifications_;
  Process::ListenerQueue& listeners_;
  std::string database_url_;
  std::vector<std::shared_ptr<ListenerChannel>> registered_;
};

}  // namespace Pavona::Jobs
