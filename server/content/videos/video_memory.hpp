#pragma once
// What the server keeps of videos in memory between requests: the parsed documents of stored
// rows, the builds under way that later readers wait for, and the companion's player
// responses; and where its builds count what they see of the platform's blocking. The start-up
// builds the server's one and hands it to the routes and jobs through the services; a test
// builds its own. Loop thread only.
#include "server/base/core/shared_reads.hpp"
#include "server/base/core/task.hpp"
#include "server/content/videos/player_cache.hpp"
#include "server/content/videos/stored_videos.hpp"

#include <cstddef>
#include <stdexcept>

namespace Pavona::Statistics {
class InstanceStatistics;
}
namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Videos {

// How get_shared_video and get_shared_player_video use memory. The trust is zero unless set:
// every read asks the table.
struct MemoryRules {
  Core::Duration trust{};  // a confirmed kept document is used without the table
};

struct VideoMemory {
  VideoMemory() = default;
  // The kept documents' index views their ids: the record stays where it was built.
  VideoMemory(const VideoMemory&) = delete;
  VideoMemory& operator=(const VideoMemory&) = delete;

  // Sets the trust of the kept documents.
  void keep(MemoryRules rules) { stored.set_trust(rules.trust); }

  // 256 documents, 64 MiB of stored text.
  StoredVideos stored{256, std::size_t{64} << 20};
  // The builds under way, one per video and flags (get_shared_video).
  Core::SharedReads builds;
  Parser::PlayerAnswers players;
  // Where a build counts a player answer about another video (the platform blocking this
  // server) as a playback request; none: not counted.
  Statistics::InstanceStatistics* statistics = nullptr;
  // The clients of the platform's web host that the builds ask for a video's next page.
  YtBackend::YoutubeConnectionPool* platform = nullptr;

  // The pool of `platform`; throws std::logic_error for a memory without one.
  YtBackend::YoutubeConnectionPool& platform_pool() const {
    if (!platform) throw std::logic_error("The video memory has no platform pool");
    return *platform;
  }
};

}  // namespace Pavona::Videos
