#pragma once
// What the server keeps of videos in memory between requests: the parsed documents of stored
// rows, the builds that failed a moment ago, the builds under way that later readers wait for,
// the rebuilds of stale videos, and the companion's player responses; and where its builds count what they see of the
// platform's blocking. The start-up builds the server's one and hands it to the routes and
// jobs through the services; a test builds its own. Loop thread only.
#include "server/base/core/event.hpp"
#include "server/base/core/task.hpp"
#include "server/content/videos/failed_builds.hpp"
#include "server/content/videos/player_cache.hpp"
#include "server/content/videos/stored_videos.hpp"

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

namespace Pavona::Statistics {
class InstanceStatistics;
}
namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Videos {

// How get_shared_video and get_shared_player_video use memory. Both durations are zero unless
// set: every read asks the table, and a failed build is tried again at the next reader.
struct MemoryRules {
  Core::Duration trust{};           // a confirmed kept document is used without the table
  Core::Duration failure_window{};  // a failed build's error is raised again
};

// A build of one video under way, which later readers of that video wait for instead of
// building it again.
struct BuildFlight {
  Core::Event landed;
  std::shared_ptr<const Video> video;
  std::exception_ptr error;
};

class BuildFlights {
 public:
  using Key = std::tuple<std::string, bool, bool>;  // id, refresh, force_refresh

  std::shared_ptr<BuildFlight> find(const Key& key) const {
    auto found = flights_.find(key);
    return found == flights_.end() ? nullptr : found->second;
  }
  std::shared_ptr<BuildFlight> start(const Key& key) {
    auto flight = std::make_shared<BuildFlight>();
    flights_[key] = flight;
    return flight;
  }
  void end(const Key& key, const std::shared_ptr<BuildFlight>& flight) {
    if (auto found = flights_.find(key); found != flights_.end() && found->second == flight) flights_.erase(found);
  }

 private:
  std::map<Key, std::shared_ptr<BuildFlight>> flights_;
};

// A rebuild of a stored video past its reuse window, which runs while readers are handed the
// old copy (get_shared_video); `landed` is notified when it has ended, well or not.
struct StaleRefresh {
  Core::Event landed;
};

struct VideoMemory {
  VideoMemory() = default;
  // The kept documents' index views their ids: the record stays where it was built.
  VideoMemory(const VideoMemory&) = delete;
  VideoMemory& operator=(const VideoMemory&) = delete;

  // Sets the trust of the kept documents and the window of the failed builds.
  void keep(MemoryRules rules) {
    stored.set_trust(rules.trust);
    failed.set_window(rules.failure_window);
    failed_refreshes.set_window(rules.failure_window);
  }

  // 256 documents, 64 MiB of stored text.
  StoredVideos stored{256, std::size_t{64} << 20};
  // 4,096 ids at most.
  FailedBuilds failed{4096};
  BuildFlights builds;
  // The stale videos being rebuilt, one rebuild per id.
  std::map<std::string, std::shared_ptr<StaleRefresh>> refreshes;
  // Rebuilds of stale videos that failed a moment ago: not tried again within the window.
  FailedBuilds failed_refreshes{4096};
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
