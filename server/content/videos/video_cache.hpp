#pragma once
// Videos as the rest of the server gets them: read through the `videos` table, which keeps
// built documents for reuse, or built afresh from the platform.
#include "server/base/core/task.hpp"
#include "server/base/records/time.hpp"
#include "server/base/records/video.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Videos {

struct VideoMemory;

// How long a stored document is reused while the refresh flag is on.
inline constexpr auto kReuseWindow = std::chrono::seconds(600);
// How long a stored row lives at most: the expiry job deletes rows older than this.
inline constexpr auto kStoredLifetime = std::chrono::hours(6);

// Whether a stored video may be handed out again at `now`. It may not when, in this order:
// `refresh` is on and it is more than kReuseWindow old; it is a Scheduled video whose
// premiere time has passed; `force_refresh` is on; its document's "version" is not 3.
// Raises the readers' errors for a document of the wrong shape.
bool is_reusable(const Video& video, bool refresh, bool force_refresh, Time now);

// The video `id`, kept in memory in `memory` (get_shared_video).
//  - Without a region: a stored row that is_reusable is returned as it is; a stored row that
//    is not (or whose document cannot be read) is rebuilt with fetch_video and rewritten, and
//    when that fails the row is deleted and the error goes on; without a row the video is
//    built and inserted (an existing row wins a race: the insert does nothing).
//  - With a region the table is neither read nor written.
//  - When the database fails (Pg::Error, the pool's time-out), the video is built once more
//    and returned without touching the table.
// Raises what fetch_video raises.
Core::Task<Video> get_video(Pg::Pool& db, VideoMemory& memory, std::string id, bool refresh = true,
                            std::optional<std::string> region = std::nullopt, bool force_refresh = false);

// get_video's video without the copy: a stored row's document is parsed once per version of
// the row and kept (memory.stored); while the row stays at that version, reading it again
// neither sends nor parses the document, and every reader shares the one parsed copy.
// Without a region:
//  - readers of a video that is being read or built (same refresh flags) wait for that and
//    share its video or its error (a build cancelled with its request they make themselves);
//    once it has ended, the next reader reads again;
//  - as the memory's rules set (VideoMemory::keep), a kept document that the table confirmed
//    less than the trust ago is handed out without asking the table when it is still reusable.
Core::Task<std::shared_ptr<const Video>> get_shared_video(Pg::Pool& db, VideoMemory& memory, std::string id,
                                                          bool refresh = true,
                                                          std::optional<std::string> region = std::nullopt,
                                                          bool force_refresh = false);

// A fresh video built from the platform through `memory` (its player answers and statistics;
// the build does not keep the video there); `region` is accepted and not used. Raises:
//  - InfoException with the companion notice when no player response can be had;
//  - NotFoundException "Video unavailable" for that refusal;
//  - InfoException carrying any other refusal's reason, except one that begins "Premieres"
//    (that video is returned, its document holding the reason);
//  - the extraction's errors (companion, platform, BrokenTubeException), an answer of a shape
//    the extraction cannot read (a Json::Error) as a PlatformFailureException (bad answer).
Core::Task<Video> fetch_video(VideoMemory& memory, std::string id, std::optional<std::string> region = std::nullopt);

// The cheaper video of the embed page, captions and storyboards: a stored row that is
// reusable (refresh on, no forced refresh) when no region is given, else fetch_player_video.
// Never writes the table; a database failure is answered with fetch_player_video.
Core::Task<Video> get_player_video(Pg::Pool& db, VideoMemory& memory, std::string id,
                                   std::optional<std::string> region = std::nullopt);
// get_player_video's video without the copy; a trusted kept document (VideoMemory::keep) is
// handed out without asking the table.
Core::Task<std::shared_ptr<const Video>> get_shared_player_video(Pg::Pool& db, VideoMemory& memory, std::string id,
                                                                 std::optional<std::string> region = std::nullopt);

// A video whose document comes from the player response alone; raises as fetch_video.
Core::Task<Video> fetch_player_video(VideoMemory& memory, std::string id);

}  // namespace Pavona::Videos
