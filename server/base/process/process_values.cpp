/*
 * Keeps the notification queue in a function-local static that starts out empty;
 * create_notification_queues() must run before NOTIFICATION_QUEUE(), which otherwise throws.
 */
#include "server/base/process/process_values.hpp"

#include <stdexcept>

namespace Pavona::Process {

namespace {

template <class T>
T& installed(const std::unique_ptr<T>& value, const char* name) {
  if (!value) throw std::logic_error(std::string(name) + " is read before the start-up built it");
  return *value;
}

std::unique_ptr<NotificationQueue>& notification_slot() {
  static std::unique_ptr<NotificationQueue> queue;
  return queue;
}

}  // namespace

NotificationQueue& NOTIFICATION_QUEUE() { return installed(notification_slot(), "NOTIFICATION_QUEUE"); }

// A second call destroys the earlier queue, so references obtained before it no longer hold.
void create_notification_queues() {
  notification_slot() = std::make_unique<NotificationQueue>(kNotificationQueueCapacity);
}

}  // namespace Pavona::Process
