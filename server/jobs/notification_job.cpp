/*
 * Runs two coroutines over one shared list, registered_: take_registrations() adds and withdraws
 * listener channels, while relay_notifications() sends each database notification to the channels
 * listed. The list has no lock, so both rely on taking turns on one loop, and either may find it
 * changed after a co_await.
 */
#include "server/jobs/notification_job.hpp"

#include "server/core/log.hpp"
#include "server/core/loop.hpp"
#include "server/core/time.hpp"
#include "server/pg/connection.hpp"
#include "server/pg/error.hpp"
#include "server/pg/listener.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace Pavona::Jobs {

namespace {

constexpr std::string_view kChannel = "notifications";
constexpr auto kReconnectPause = std::chrono::seconds(5);

}  // namespace

NotificationJob::NotificationJob(Process::NotificationQueue& notifications,
                                 Process::ListenerQueue& listeners, std::string database_url)
    : BaseJob("NotificationJob"),
      notifications_(notifications),
      listeners_(listeners),
      database_url_(std::move(database_url)) {}

Core::Task<void> NotificationJob::begin() {
  // Spawned on its own so that registrations are taken even while the relay waits for a
  // connection, a notification or a full channel.
  Core::spawn(take_registrations(), name() + " listeners");
  co_await relay_notifications();
}

Core::Task<void> NotificationJob::take_registrations() {
  for (;;) {
    std::optional<Process::ListenerRegistration> registration = co_await listeners_.receive(Core::kNoDeadline);
    // An empty result ends this task; from then on the list can only shrink.
    if (!registration) co_return;
    auto& list = registered_;
    // Erasing comes first in both cases, so adding a channel twice leaves one entry and
    // withdrawing an unknown one changes nothing.
    std::erase(list, registration->channel);
    if (registration->add) list.push_back(std::move(registration->channel));
    Core::log(Core::LogLevel::Debug,
              [&] { return name() + ": " + std::to_string(list.size()) + " listeners"; });
  }
}

Core::Task<void> NotificationJob::relay_notifications() {
  for (;;) {
    try {
      Pg::Listener listener = co_await Pg::Listener::open(database_url_);
      co_await listener.listen(std::string(kChannel));
      for (;;) {
        std::optional<Pg::Notification> notification = co_await listener.next(Core::kNoDeadline);
        if (!notification) continue;
        // A copy: the list may change while a send waits.
        const std::vector<std::shared_ptr<ListenerChannel>> receivers = registered_;
        for (const std::shared_ptr<ListenerChannel>& receiver : receivers) {
          // The copy may still hold a channel that closed while an earlier send waited, so each is
          // asked just before its own send.
          if (receiver->closed()) {
            std::erase(registered_, receiver);
            continue;
          }
          try {
            co_await receiver->send(*notification, Core::kNoDeadline);
          } catch (const Core::ChannelClosed&) {
            // A channel can also close during the send; only this receiver is dropped and the
            // others still get the notification.
            std::erase(registered_, receiver);
          }
        }
      }
    } catch (const Pg::Error& e) {
      Core::log(Core::LogLevel::Warn, [&] {
        return name() + ": lost the notification connection (" + e.what() + "); retrying";
      });
    }
    // Reached after a Pg::Error, when the old listener is already destroyed. The registered
    // channels survive the reconnect, but PostgreSQL does not redeliver notifications sent while
    // nobody was listening.
    co_await Core::sleep(kReconnectPause);
  }
}

}  // namespace Pavona::Jobs
