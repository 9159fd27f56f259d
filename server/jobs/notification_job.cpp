#include "server/jobs/notification_job.hpp"

#include <utility>

namespace Pavona::Jobs {

NotificationJob::NotificationJob(Process::NotificationQueue& notifications,
                                 Process::ListenerQueue& listeners, std::string database_url)
    : BaseJob("NotificationJob"),
      notifications_(notifications),
      listeners_(listeners),
      database_url_(std::move(database_url)) {}

Core::Task<void> NotificationJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
