#pragma once
// Statements on `channel_videos`, the upload lists of channels. Rows read as ChannelVideo
// (record_fields.hpp); a statement that PostgreSQL rejects throws Pg::Error.
#include "server/base/core/task.hpp"
#include "server/base/records/channel_video.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::ChannelVideos {

// Stores the video, or updates the row of its id: every field but `premiere_timestamp`,
// which is replaced (by nothing too) only when `with_premiere_timestamp` is set. True when
// the row is new.
Core::Task<bool> insert(Pg::Pool& db, const ChannelVideo& video, bool with_premiere_timestamp = false);
// The rows of those ids, newest first; an empty list is answered without a statement.
Core::Task<std::vector<ChannelVideo>> select(Pg::Pool& db, const std::vector<std::string>& ids);
// At most 15 videos of the channel published after `since`, newest first.
// The newest row of each of the 40 channels that most accounts subscribe to, in channel id
// order.
Core::Task<std::vector<ChannelVideo>> select_popular(Pg::Pool& db);
Core::Task<std::vector<ChannelVideo>> select_recent(Pg::Pool& db, std::string_view ucid, Time since);

}  // namespace Pavona::Database::ChannelVideos
