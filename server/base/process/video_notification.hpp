#pragma once
// What the notification job receives: notices of new channel videos and the listeners of the
// notification stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server/base/core/channel.hpp"

namespace Pavona::Pg {
struct Notification;
}

namespace Pavona::Process {

// A new video of a channel.
struct VideoNotification {
  std::string video_id;
  std::string channel_id;
  std::int64_t published = 0;  // seconds since 1970-01-01 UTC
};

// A listener of the notification stream: `add` true registers `channel`, false withdraws it.
struct ListenerRegistration {
  bool add = true;
  std::shared_ptr<Core::Channel<Pg::Notification>> channel;
};

using NotificationQueue = Core::Channel<VideoNotification>;
using ListenerQueue = Core::Channel<ListenerRegistration>;

// Capacity of each of the two queues; a sender waits while its queue is full.
inline constexpr std::size_t kNotificationQueueCapacity = 32;

}  // namespace Pavona::Process
