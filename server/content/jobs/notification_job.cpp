/*
 * Four loops run side by side under one task and share two members: registrations feed
 * registered_, which the relay loop reads and prunes, and notices feed pending_, which the flush
 * loop takes whole and refills after a failure. The loops give way to each other only where they
 * wait, so shared state is copied or swapped out before a wait that could let it change. What the
 * flush loop notifies inside its transactions comes back through the database to the relay loop,
 * which passes it to the listeners.
 */
#include "server/content/jobs/notification_job.hpp"

#include "lib/json/builder.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/connection.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/pg/listener.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace Pavona::Jobs {

namespace {

// Serves both the LISTEN and the pg_notify call, so the two sides cannot drift apart.
constexpr std::string_view kChannel = "notifications";

// Tells a cancelled wait from a real failure. The loops that catch std::exception to carry on must
// rethrow this one, or they would outlive the cancelled job.
bool cancelled(const std::exception& e) {
  const auto* error = dynamic_cast<const boost::system::system_error*>(&e);
  return error && error->code() == boost::asio::error::operation_aborted;
}

std::string payload_of(const Process::VideoNotification& notice) {
  std::string payload;
  Json::Builder json(payload);
  {
    // The block ends the life of `object` before the text is returned, so whatever its destructor
    // writes is in the payload.
    auto object = json.object();
    json.field("topic", notice.channel_id);
    json.field("videoId", notice.video_id);
    json.field("published", notice.published);
  }
  return payload;
}

}  // namespace

NotificationJob::NotificationJob(Process::NotificationQueue& notifications, Process::ListenerQueue& listeners,
                                 std::string database_url, Pg::Pool& db, Settings settings, JobClock& clock)
    : BaseJob("NotificationJob"),
      notifications_(notifications),
      listeners_(listeners),
      database_url_(std::move(database_url)),
      db_(db),
      settings_(settings),
      clock_(clock) {}

// An exception out of one loop cancels the other three. A receive that yields nothing ends only
// its own loop; the relay and flush loops have no normal exit.
Core::Task<void> NotificationJob::begin() {
  using namespace boost::asio::experimental::awaitable_operators;
  // One tree of fibres, so that cancelling the job ends all four.
  co_await (take_registrations() && relay_notifications() && collect_notices() && flush_notices());
}

// Leaves out the batch a flush is writing at the moment. Two channels holding 2 and 1 notices give
// 3.
std::size_t NotificationJob::pending() const {
  std::size_t count = 0;
  for (const ChannelNotices& channel : pending_) count += channel.notices.size();
  return count;
}

Core::Task<void> NotificationJob::take_registrations() {
  for (;;) {
    std::optional<Process::ListenerRegistration> registration = co_await listeners_.receive(Core::kNoDeadline);
    if (!registration) co_return;
    auto& list = registered_;
    // Erasing first serves both cases: a withdrawal is done here, and a channel registered twice
    // still stands in the list once and hears each notification once. It must also come before the
    // move below, which empties the pointer.
    std::erase(list, registration->channel);
    if (registration->add) list.push_back(std::move(registration->channel));
    Core::log(Core::LogLevel::Debug, [&] { return name() + ": " + std::to_string(list.size()) + " listeners"; });
  }
}

Core::Task<void> NotificationJob::relay_notifications() {
  Core::Duration pause = settings_.first_reconnect_pause;
  for (;;) {
    try {
      Pg::Listener listener = co_await Pg::Listener::open(database_url_);
      co_await listener.listen(std::string(kChannel));
      // Reset only once LISTEN has succeeded, so a server that accepts connections but fails the
      // statement still meets growing pauses.
      pause = settings_.first_reconnect_pause;
      for (;;) {
        std::optional<Pg::Notification> notification = co_await listener.next(Core::kNoDeadline);
        if (!notification) continue;
        // A copy: the list may change while a send waits.
        const std::vector<std::shared_ptr<ListenerChannel>> receivers = registered_;
        for (const std::shared_ptr<ListenerChannel>& receiver : receivers) {
          if (receiver->closed()) {
            // The erase touches registered_, not the copy being walked, so the loop's iterators
            // stay valid. The copy also keeps a withdrawn channel alive until its send is over.
            std::erase(registered_, receiver);
            continue;
          }
          try {
            // The deadline is set anew for each receiver, so delays add up along the list: with
            // the default of one second, three full buffers hold back the fourth listener by about
            // three seconds. A timeout keeps the listener registered; only a closed channel is
            // removed.
            co_await receiver->send(*notification, Core::after(settings_.listener_send_limit));
          } catch (const Core::ChannelClosed&) {
            std::erase(registered_, receiver);
          } catch (const Core::TimeoutError&) {
            Core::log(Core::LogLevel::Debug, [&] { return name() + ": a listener missed a notification"; });
          }
        }
      }
    } catch (const std::exception& e) {
      if (cancelled(e)) throw;
      Core::log(Core::LogLevel::Warn,
                [&] { return name() + ": lost the notification connection (" + e.what() + "); retrying"; });
    }
    // The sleep stands after the handler because co_await is not allowed inside a catch block.
    // With the default settings the pauses run 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is
    // cut to the limit.
    co_await clock_.sleep(pause);
    pause = std::min(pause * 2, settings_.longest_reconnect_pause);
  }
}

// Works on whichever table it is given, since a failed flush merges with it too. With A[v1] and
// B[v2] stored, a notice of v3 on A gives A[v1, v3] and B[v2]; a second v1 on A overwrites the
// first without moving it.
void NotificationJob::add_notice(PendingTable& table, Process::VideoNotification notice) {
  auto channel = std::find_if(table.begin(), table.end(),
                              [&](const ChannelNotices& c) { return c.channel_id == notice.channel_id; });
  if (channel == table.end()) {
    table.push_back({notice.channel_id, {}});
    // push_back may have moved the table's storage, so the iterator is taken again.
    channel = std::prev(table.end());
  }
  auto same = std::find_if(channel->notices.begin(), channel->notices.end(),
                           [&](const Process::VideoNotification& n) { return n.video_id == notice.video_id; });
  if (same != channel->notices.end()) {
    *same = std::move(notice);
  } else {
    channel->notices.push_back(std::move(notice));
  }
}

Core::Task<void> NotificationJob::collect_notices() {
  for (;;) {
    std::optional<Process::VideoNotification> notice = co_await notifications_.receive(Core::kNoDeadline);
    if (!notice) co_return;
    add_notice(pending_, std::move(*notice));
  }
}

Core::Task<void> NotificationJob::flush_notices() {
  for (;;) {
    Core::log(Core::LogLevel::Debug, [&] { return name() + ": waking up"; });
    // Swapping the table out lets notices that arrive during the writes gather in a fresh one,
    // while the references into `batch` stay valid across the waits.
    PendingTable batch = std::exchange(pending_, {});
    std::size_t written = 0;
    try {
      // Goes up only after a channel's write has returned, and lives outside the try so the
      // handler can read it. If the second of three channels throws, `written` is 1: the second
      // and third are kept, and the first is not written twice.
      for (; written < batch.size(); ++written) {
        const ChannelNotices& channel = batch[written];
        Core::log(Core::LogLevel::Info, [&] {
          return name() + ": updating channel " + channel.channel_id + " with " +
                 std::to_string(channel.notices.size()) + " notifications";
        });
        co_await write_channel(channel);
      }
      Core::log(Core::LogLevel::Trace, [&] { return name() + ": Done, sleeping"; });
    } catch (const std::exception& e) {
      if (cancelled(e)) throw;
      Core::log(Core::LogLevel::Error, [&] { return name() + ": " + e.what(); });
      // The channels not written go first; a notice that came since replaces its older copy.
      PendingTable kept(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(written)),
                        std::make_move_iterator(batch.end()));
      // Nothing waits between here and the assignment below, so no notice can slip into pending_
      // and be lost.
      for (ChannelNotices& channel : pending_)
        for (Process::VideoNotification& notice : channel.notices) add_notice(kept, std::move(notice));
      pending_ = std::move(kept);
    }
    // Reached after success and failure alike, so a failed batch waits a full interval too. The
    // first flush runs before any sleep.
    co_await clock_.sleep(settings_.flush_interval);
  }
}

Core::Task<void> NotificationJob::write_channel(const ChannelNotices& channel) {
  // Every subscriber's account changes, and this statement does not name them.
  const Database::AccountChanges::Change change;
  if (!settings_.user_notifications) {
    co_await db_.exec("  UPDATE users\n  SET feed_needs_update = true\n  WHERE $1 = ANY(subscriptions)",
                      channel.channel_id);
    co_return;
  }
  std::vector<std::string> ids;
  ids.reserve(channel.notices.size());
  for (const Process::VideoNotification& notice : channel.notices) ids.push_back(notice.video_id);
  // NOTIFY inside the transaction goes out at COMMIT, together with the accounts' lists.
  auto body = [&](Pg::Connection& c) -> Core::Task<void> {
    co_await c.exec(
        "  UPDATE users\n  SET notifications = array_cat(notifications, $1),\n      feed_needs_update = true\n"
        "  WHERE $2 = ANY(subscriptions)",
        ids, channel.channel_id);
    for (const Process::VideoNotification& notice : channel.notices)
      co_await c.query("SELECT pg_notify($1, $2)", kChannel, payload_of(notice));
  };
  // `body` holds references to `ids` and `channel`; awaiting the transaction here keeps both alive
  // until it ends.
  co_await db_.transaction(body);
}

}  // namespace Pavona::Jobs
