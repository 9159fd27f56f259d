#pragma once
// Takes the notices of new channel videos, writes them to the subscribers' accounts, and
// hands the database's notifications to the notification stream's listeners.
//
// Notice side: notices are collected per channel (a second notice of the same video replaces
// the first in place) and flushed once every flush interval (a minute): for each channel, in
// the order its first notice came, the accounts subscribed to it get their feed marked for a
// refresh and, with user notifications on, the videos appended to their notification lists,
// and one NOTIFY "notifications" per video goes out, its payload
// {"topic":<channel id>,"videoId":<video id>,"published":<seconds>}. One channel's statements
// run in one transaction, so a channel is written whole or not at all; the channels of a flush
// that failed are kept and written by the next one, before the notices that came since.
//
// Listener side: the job LISTENs on the database channel "notifications" with a connection of
// its own and sends every notification to every registered listener channel in turn, waiting
// while a channel's buffer is full. A registration (add true) adds a channel, a withdrawal
// removes it; a channel that its stream has closed is dropped at the next send. A lost
// connection is opened again after a pause that doubles with each failure, up to a limit.
//
// Both sides start at once: notices are collected even while the LISTEN connection is down.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/base/process/video_notification.hpp"
#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class NotificationJob final : public BaseJob {
 public:
  using Config = JobSettings;

  struct Settings {
    // `enable_user_notifications`: off, accounts get only the refresh mark and no NOTIFY goes out.
    bool user_notifications = true;
    Core::Duration flush_interval = std::chrono::minutes(1);
    // The pause before the first attempt to open the LISTEN connection again, and its limit.
    Core::Duration first_reconnect_pause = std::chrono::seconds(1);
    Core::Duration longest_reconnect_pause = std::chrono::minutes(1);
    // How long a notification waits for room in one listener's buffer. A stream that stops
    // reading misses what comes past it, and the other listeners go on hearing every one.
    Core::Duration listener_send_limit = std::chrono::seconds(1);
  };

  NotificationJob(Process::NotificationQueue& notifications, Process::ListenerQueue& listeners,
                  std::string database_url, Pg::Pool& db, Settings settings, JobClock& clock = loop_clock());
  Core::Task<void> begin() override;

  // The notices waiting for the next flush.
  std::size_t pending() const;

 private:
  using ListenerChannel = Core::Channel<Pg::Notification>;
  struct ChannelNotices {
    std::string channel_id;
    std::vector<Process::VideoNotification> notices;
  };
  using PendingTable = std::vector<ChannelNotices>;

  Core::Task<void> take_registrations();
  Core::Task<void> relay_notifications();
  Core::Task<void> collect_notices();
  Core::Task<void> flush_notices();
  Core::Task<void> write_channel(const ChannelNotices& channel);

  static void add_notice(PendingTable& table, Process::VideoNotification notice);

  Process::NotificationQueue& notifications_;
  Process::ListenerQueue& listeners_;
  std::string database_url_;
  Pg::Pool& db_;
  Settings settings_;
  JobClock& clock_;
  std::vector<std::shared_ptr<ListenerChannel>> registered_;
  // Touched only between waits, on the one loop thread, so it needs no lock.
  PendingTable pending_;
};

}  // namespace Pavona::Jobs
