#pragma once
// What the video detail model needs of its player web view, and of the other parties the
// player leans on (the offline cache, the companion service, the media relay). The views
// implement them over WebKitGTK; tests give fakes.
#include "app/platform/main_loop_task.hpp"
#include "app/platform/url.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_metadata.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

// The player web view of one detail page. Scripts run in its main frame.
class PlayerPage {
 public:
  using NavigationID = std::uint64_t;
  // The JSON text of a script's result, or nothing when the script failed.
  using ScriptResult = std::function<void(std::optional<std::string> json)>;

  virtual ~PlayerPage() = default;
  virtual void evaluate(const std::string& script) = 0;
  virtual void evaluate(const std::string& script, ScriptResult done) = 0;
  // Loads the address; answers the navigation's id. (The model limits the load to 60 seconds.)
  virtual NavigationID load(const Platform::Url& url) = 0;
  // Stops the load under way; the page reports it as cancelled.
  virtual void stopLoading() = 0;
  // Loads a cached player page, with read access to its folder only.
  virtual NavigationID loadCachedPage(const std::string& pageURL, const std::filesystem::path& folder) = 0;
  virtual bool isInFullScreen() const = 0;
  // Puts the web view alone on the screen of its window; false when no screen is available or
  // the toolkit refuses.
  virtual bool enterFullScreen() = 0;
  virtual void exitFullScreen() = 0;
  // Lays the view that hosts the player out again (after full screen).
  virtual void layoutHost() = 0;
  // For good: removes the page's message handlers, pauses its media, stops loading and shows
  // an empty page.
  virtual void detach() = 0;
};

// The offline cache as the detail page uses it.
class DetailVideoCache {
 public:
  struct Entry {
    std::string videoID;
    std::string title;
    std::string author;
    std::string authorID;
  };
  struct CachedPage {
    std::string pageURL;
    std::filesystem::path folder;
  };

  virtual ~DetailVideoCache() = default;
  virtual std::optional<Entry> entry(std::string_view videoID) const = 0;
  virtual bool isPlayerPage(std::string_view url, std::string_view videoID) const = 0;
  // The cached player page of the video (with the start time in its fragment) and the folder it
  // may read; nothing when the video is not cached.
  virtual std::optional<CachedPage> playerPage(std::string_view videoID,
                                               const std::optional<std::string>& startValue) const = 0;
  // Readies the copy for playback; throws when it cannot.
  virtual Platform::Task<void> preparePlayback(std::string videoID,
                                               std::shared_ptr<Platform::Cancellation> cancellation) = 0;
  virtual void cache(const VideoMetadata& metadata, const VideoCacheOption& option) = 0;
  // False when the copy could not be deleted.
  virtual bool remove(std::string_view videoID) = 0;

  // A cache that holds nothing.
  static DetailVideoCache& none();
};

// The companion service's readiness for playback.
struct PlaybackReadiness {
  // The local services are ready and the companion still warms up.
  std::function<bool()> needsWait = [] { return false; };
  std::function<Platform::Task<bool>(std::chrono::milliseconds, std::shared_ptr<Platform::Cancellation>)> wait;
  // The local services have failed to start: a failed load is not tried again.
  std::function<bool()> servicesFailed = [] { return false; };
};

// The media relay of a detail page, as its owner drives it.
class MediaTransfers {
 public:
  virtual ~MediaTransfers() = default;
  virtual void cancelAll() = 0;
  virtual void shutDown() = 0;
};

}  // namespace Nimbrel
