#pragma once
// The server's stored channels: refreshing one from the platform (its feed and the first page
// of its videos tab, optionally the whole tab), and reading a stored one, fresh enough, or
// refreshed and stored.
#include "server/base/core/task.hpp"
#include "server/base/process/video_notification.hpp"
#include "server/base/records/pavona_channel.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Pg {
class Pool;
}

namespace Pavona {

// At most this many channels are refreshed at once by get_batch_channels.
inline constexpr std::size_t kChannelBatchWidth = 10;

// Reads the channel's feed and the first page of its videos tab, stores every feed entry as a
// ChannelVideo (length, live flag and premiere time from the tab's entry of the same id, when
// there is one) and announces each new one on `notices`. With `pull_all_videos` the
// whole videos tab is walked as well (pages of 25 or more, 500 ms apart), storing its videos
// published more than a minute ago. Returns {ucid, the feed's title, now, false, none}; the
// channel's own row is not written.
// Throws InfoException "Deleted or invalid channel" for a feed answered with 404 or without a title, Xml::ParseError
// for a body that is no XML, TextError (a date) or std::invalid_argument (a missing element)
// for an entry of another shape (entries stored before it stay), Core::TimeoutError when the notification queue stays
// full for five minutes, and what the platform requests (YoutubeAPI::get_page bounds the feed's
// size) and the database throw.
Core::Task<PavonaChannel> fetch_channel(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                        Process::NotificationQueue& notices, std::string ucid, bool pull_all_videos);

// The stored channel when it was refreshed at most two days ago; otherwise fetch_channel's
// record, stored first. Throws what fetch_channel and the database throw.
Core::Task<PavonaChannel> get_channel(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                      Process::NotificationQueue& notices, std::string ucid);

// get_channel for each id, at most kChannelBatchWidth at once; the ids that succeeded, in the
// order they finished (a repeated id once per occurrence). Never throws for one channel.
Core::Task<std::vector<std::string>> get_batch_channels(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                        Process::NotificationQueue& notices,
                                                        std::vector<std::string> ucids);

// What get_channel made of one id: the channel read or fetched, the platform saying it has no
// such channel (InfoException "Deleted or invalid channel"), or any other failure (the platform
// not reached, a timeout, an answer that does not read).
enum class ChannelCheck { Found, Missing, Unreached };

// get_channel for each id, at most kChannelBatchWidth at once; the outcome of each, in the
// order of `ucids`. Never throws for one channel.
Core::Task<std::vector<ChannelCheck>> check_batch_channels(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                           Process::NotificationQueue& notices,
                                                           std::vector<std::string> ucids);

}  // namespace Pavona
