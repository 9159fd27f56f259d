#pragma once
// Reading an account back in: the server's own export document (export.hpp) and the export
// archive of the NewPipe application (a zip archive holding the SQLite database
// "newpipe.db"). Each step stores what it read at once; an error ends the import with what
// was stored before it kept. The `user` record passed in is not updated.
//
// The channels an import subscribes to and the videos of its playlists are fetched from the
// platform (at most kChannelBatchWidth channels at once, one video at a time); an import that
// names more of them than the configured `import_fetch_limit` is refused.
#include "server/base/core/task.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/video_notification.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {
struct User;
namespace Pg {
class Pool;
}
namespace Videos {
struct VideoMemory;
}
}  // namespace Pavona

namespace Pavona::Users::Import {

// An import that would fetch more channels and videos than `import_fetch_limit` allows. The
// message names the count and the limit.
class ImportTooLarge : public InfoException {
 public:
  using InfoException::InfoException;
};

// Longest "newpipe.db" from_newpipe inflates.
inline constexpr std::size_t kMaxNewPipeDatabaseSize = 128 * 1024 * 1024;

// Throws ImportTooLarge when `fetches` channels and videos are more than the configured
// `import_fetch_limit`.
void check_fetches(std::size_t fetches);

// The subscriptions merge of every import: the channels of `imported` that `current` (the
// account's list as read) lacks, repeats dropped (the first kept), are each read or fetched
// (check_batch_channels, announcing new videos on `notices`): a channel the platform reports missing is dropped, the
// others stay, also those the platform could not be asked about just now. They are appended to the list as stored when
// the merge writes (what was subscribed meanwhile stays), marking the account's feed for a refresh; returns the stored
// list. Throws ImportTooLarge, before anything is fetched, when those channels are more than `import_fetch_limit`, and
// Pg::Error. With `fetched` (the count of earlier merges of one upload) the limit holds for the sum, which the merge
// increases by its own channels.
Core::Task<std::vector<std::string>> merge_subscriptions(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                         Process::NotificationQueue& notices, std::string email,
                                                         std::vector<std::string> current,
                                                         std::vector<std::string> imported,
                                                         std::size_t* fetched = nullptr);

// The watch history merge of the platform's history file: the ids of `imported` the stored
// history lacks, repeats dropped (the first kept), appended to it as stored when the merge
// writes, the newest Database::Users::kWatchHistoryLimit kept; returns the stored list.
// Throws Pg::Error.
Core::Task<std::vector<std::string>> merge_watch_history(Pg::Pool& db, std::string email,
                                                         std::vector<std::string> imported);
// What of `imported` merge_watch_history can keep: its ids without repeats (the first kept),
// only the last 2 × kWatchHistoryLimit of them. Its work grows with the list, so a reader of a
// large file calls it away from the loop.
std::vector<std::string> history_to_merge(std::vector<std::string> imported);

// Imports an export document into `user`'s account:
//  - "subscriptions" are appended to the account's (duplicates dropped, first kept) and the
//    whole list goes through merge_subscriptions;
//  - "watch_history" is appended to the account's, an id already there moving to its new
//    place (duplicates dropped, last kept);
//  - "preferences" replace the account's, keys it lacks taking the configured defaults;
//  - each usable element of "playlists" becomes a new playlist with its entries, each video
//    read through the video cache (with `memory`).
// The document is read whole first (read_pavona_document, away from the loop when it is
// large): one of the wrong shape changes nothing, and neither does one that names more
// subscriptions the account lacks and playlist videos (up to the playlist length limit) than
// `import_fetch_limit`, which throws ImportTooLarge. Throws Json::Error for the document,
// InfoException "Playlist cannot have more than N videos" at the entry after the configured
// limit (the entries before it stay), what Preferences::from_json and the video cache throw,
// and Pg::Error.
Core::Task<void> from_pavona(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, Videos::VideoMemory& memory,
                             Process::NotificationQueue& notices, User user, std::string body);

// Imports the history ("streams") and the subscriptions of a NewPipe archive: watch-page and
// channel-page URLs of the platform become video and channel ids, and a URL or text that holds
// no such id is skipped; the history is appended to the account's (first occurrence kept), the
// subscriptions too, through merge_subscriptions. The database
// lives in a temporary file (temporary_file.hpp) only while it is read. Returns false, and
// changes nothing, when the archive holds no "newpipe.db". Subscriptions the account lacks
// beyond `import_fetch_limit` throw ImportTooLarge once the history is stored. Throws
// InfoException for a damaged archive or one whose database inflates past
// kMaxNewPipeDatabaseSize, NewPipeDatabaseError for a database SQLite cannot read or that
// lacks a table (the history stays stored when only "subscriptions" fails), std::system_error
// for the temporary file, and Pg::Error.
Core::Task<bool> from_newpipe(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                              Process::NotificationQueue& notices, User user, std::string body);

}  // namespace Pavona::Users::Import
