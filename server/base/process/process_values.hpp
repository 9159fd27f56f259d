#pragma once
// The server's process-wide values (besides CONFIG() and the tables of the translation and
// table modules). Each is reached through a function named like the value, as CONFIG() is;
// the fixed lists are constants in fixed_lists.hpp.
//
// The start-up builds them in its order, on the loop thread, before the server listens;
// afterwards they are only read. Every fibre runs on the one loop thread, so none of them
// needs a lock.
//
// A value that has no meaningful empty state (the queue)
// throws std::logic_error when it is read before the start-up has installed it.
#include <memory>
#include <string>
#include <vector>

#include "server/base/process/instance_list.hpp"
#include "server/base/process/video_notification.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/records/video.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/base/web/url.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Process {

NotificationQueue& NOTIFICATION_QUEUE();
// Creates the queue with capacity 32.
void create_notification_queues();

}  // namespace Pavona::Process
