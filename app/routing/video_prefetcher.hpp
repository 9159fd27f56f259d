#pragma once
// Fetches the metadata of the video the user is likely to open next and keeps it for a short
// time, so that the detail view can show the next video at once. One record per video and
// interface language; confined to the main thread, its fetches running as main-loop tasks.
//
// Rules: at most one prefetch runs at a time (a second request while one runs is ignored,
// not queued); a record older than `ttl` is never handed out; at most `maxCachedEntries`
// records are kept (the oldest go first); a failed video and language is not tried again for
// `failureCooldown`; nothing is fetched or stored while the local services are not ready, and
// nothing is fetched for a video that plays from the offline cache anyway.
#include "app/platform/main_loop_task.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/translations/app_language.hpp"

#include <sigc++/connection.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Nimbrel {

class LocalServiceManager;

class VideoPrefetcher {
 public:
  using FetchMetadata = std::function<Platform::Task<VideoMetadata>(std::string videoID, AppLanguage language,
                                                                    const Platform::Cancellation& cancellation)>;

  struct Options {
    Seconds ttl{300};
    Seconds failureCooldown{60};
    std::size_t maxCachedEntries = 24;
    std::size_t maxConcurrentPrefetches = 1;
    // The clock of every age and cool-down test.
    std::function<Date()> now = currentDate;
    // Whether the local services can answer.
    std::function<bool()> isReady = [] { return false; };
    // Whether the video plays from the offline cache.
    std::function<bool(const std::string& videoID)> isLocallyCached = [](const std::string&) { return false; };
    // The fetch itself; the local server's video endpoint (VideoAPI::fetchVideo) by default.
    FetchMetadata fetchMetadata;
  };

  explicit VideoPrefetcher(Options options);
  // The application's prefetcher: ready while `services` is ready with its companion, emptied
  // (reset) whenever `services` stops its processes; the other options as given. `services`
  // must outlive it.
  VideoPrefetcher(LocalServiceManager& services, Options options);
  // Cancels the running prefetch; whoever awaits one gets nothing.
  ~VideoPrefetcher();
  VideoPrefetcher(const VideoPrefetcher&) = delete;
  VideoPrefetcher& operator=(const VideoPrefetcher&) = delete;

  // Starts a background fetch of the video's metadata when the rules above allow one; returns
  // at once.
  void prefetch(std::string_view videoID, AppLanguage language);

  // The fresh record of the video and language; a stale one is dropped.
  std::optional<VideoMetadata> cachedMetadata(std::string_view videoID, AppLanguage language);

  bool hasInFlightPrefetch(std::string_view videoID, AppLanguage language) const;

  // The fresh record when there is one, else the result of the running prefetch of the video
  // and language (a record or nothing), else nothing at once.
  Platform::Task<std::optional<VideoMetadata>> awaitInFlightPrefetch(std::string videoID, AppLanguage language);

  // Keeps a record the caller fetched itself (dropped while the services are not ready).
  void storeMetadata(const VideoMetadata& metadata, AppLanguage language);

  // Cancels every running prefetch and forgets every record and failure.
  void reset();

  std::size_t cachedCount() const { return cache_.size(); }

 private:
  struct CacheKey {
    std::string videoID;
    AppLanguage language;
    auto operator<=>(const CacheKey&) const = default;
  };
  struct CachedEntry {
    VideoMetadata metadata;
    Date fetchedAt;
  };
  // What the awaiters of one prefetch share.
  struct Outcome;
  struct InFlight {
    Platform::TaskHandle handle;
    std::shared_ptr<Outcome> outcome;
  };
  class OutcomeAwaiter;

  Platform::Task<void> run(CacheKey key, std::shared_ptr<Outcome> outcome,
                           std::shared_ptr<Platform::Cancellation> cancellation);
  void trimCacheIfNeeded();
  static void finish(Outcome& outcome, std::optional<VideoMetadata> result);

  Options options_;
  std::map<CacheKey, CachedEntry> cache_;
  std::map<CacheKey, Date> failedAt_;
  std::map<CacheKey, InFlight> inFlight_;
  sigc::connection stopConnection_;
  // Declared last: destroyed first, so no task outlives the fields it uses.
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel
