#pragma once
// The model of one video's detail page: its metadata (seeded from the prefetcher or the
// offline cache, then fetched from the local server's JSON API), the player's loading,
// failures and retries, display modes and seeking, the messages of the player page, watch
// time and history, autoplay of the next recommendation and its prefetch, the comments pager
// and the offline-cache actions. Confined to the main loop; every wait runs on the model's
// clock, is cancelled by `stop` and re-checks the player load it belongs to when it resumes.
// `stop` is final.
#include "app/platform/main_loop_task.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/player/detail_playback_message.hpp"
#include "app/player/player_clock.hpp"
#include "app/player/player_page.hpp"
#include "app/player/watch_time_tracker.hpp"
#include "app/routing/video_comments.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/routing/video_route.hpp"
#include "app/translations/app_language.hpp"

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel {

class VideoPrefetcher;
class WatchHistory;
class WatchTimeStore;

// The first recommendation that is not the current video and has a valid id: its local
// watch address; nothing when there is none.
std::optional<Platform::Url> nextAutoplayURL(std::string_view currentVideoID,
                                             const std::vector<RecommendedVideo>* recommendedVideos);

class VideoDetailModel {
 public:
  static constexpr int kMaxMetadataAttempts = 12;
  static constexpr int kMaxPlayerRetries = 2;
  static constexpr double kPrefetchRemainingSeconds = 90;
  static constexpr double kDefaultAspectRatio = 16.0 / 9.0;

  using FetchMetadata = std::function<Platform::Task<VideoMetadata>(std::string videoID, AppLanguage language,
                                                                    const Platform::Cancellation& cancellation)>;
  using FetchComments =
      std::function<Platform::Task<VideoComments>(std::string videoID, std::optional<std::string> continuation,
                                                  AppLanguage language, const Platform::Cancellation& cancellation)>;

  struct Services {
    WatchHistory& history;
    WatchTimeStore& watchTime;
    VideoPrefetcher& prefetcher;
    DetailVideoCache& videoCache;
    Platform::UserDefaults& defaults;
    PlayerClock& clock;
    FetchMetadata fetchMetadata;
    FetchComments fetchComments;
    PlaybackReadiness readiness;
    // The player web view, made on first use; the model keeps it for its life.
    std::function<std::unique_ptr<PlayerPage>(VideoDetailModel&)> makePlayer;
    // The page's media relay; may be null.
    std::unique_ptr<MediaTransfers> mediaRelay;
    // Opens an address as a new page of the page host.
    std::function<void(const Platform::Url&)> navigate;
  };

  VideoDetailModel(VideoRoute route, Services services);
  ~VideoDetailModel();
  VideoDetailModel(const VideoDetailModel&) = delete;
  VideoDetailModel& operator=(const VideoDetailModel&) = delete;

  // Emitted after every change of what the views show.
  sigc::signal<void()> changed;
  // Picture in picture asked for by the page, and its end.
  sigc::signal<void(const WebPlaybackState&)> pictureInPictureRequested;
  sigc::signal<void()> pictureInPictureStopRequested;
  // An absolute seek while the picture-in-picture window plays: the window's player moves there
  // (and plays when asked to) in place of the page's.
  sigc::signal<void(double seconds, bool autoPlay)> pictureInPictureSeekRequested;

  const VideoRoute& route() const { return route_; }
  const std::optional<VideoMetadata>& metadata() const { return metadata_; }
  // The interface language the record was asked for in: the server's texts in it (its
  // publishing text) are in that language.
  AppLanguage metadataLanguage() const { return metadataLanguage_; }
  bool hasFullMetadata() const { return hasFullMetadata_; }
  const std::optional<std::string>& error() const { return error_; }
  // The full record's load failed while only a short record (or none) is shown: nothing more
  // is on its way until the page is reloaded.
  bool recordLoadFailed() const { return error_.has_value() && !hasFullMetadata_; }
  const std::optional<std::string>& playerError() const { return playerError_; }
  bool playerLoading() const { return playerLoading_; }
  const std::optional<std::string>& playerLoadingMessage() const { return playerLoadingMessage_; }
  bool playerTheaterMode() const { return playerTheaterMode_; }
  bool playerFullScreen() const { return playerFullScreen_; }
  double playerAspectRatio() const { return playerAspectRatio_; }
  const std::vector<VideoComment>& comments() const { return comments_; }
  bool commentsLoaded() const { return commentsLoaded_; }
  bool commentsLoading() const { return commentsLoading_; }
  const std::optional<std::string>& commentsError() const { return commentsError_; }
  const std::optional<std::string>& continuation() const { return continuation_; }
  const std::optional<std::string>& cacheError() const { return cacheError_; }
  bool isPlayingFromCache() const { return isPlayingFromCache_; }
  bool autoplayEnabled() const { return autoplayEnabled_; }
  bool active() const { return active_; }
  bool played() const { return played_; }
  bool recorded() const { return recorded_; }
  bool playbackEnded() const { return playbackEnded_; }
  std::int64_t playerLoadGeneration() const { return playerLoadGeneration_; }
  const std::optional<std::pair<double, bool>>& pendingSeekRequest() const { return pendingSeekRequest_; }
  const std::optional<double>& lastRemainingSeconds() const { return lastRemainingSeconds_; }

  // The player web view, made on first use.
  PlayerPage& player();

  // Lifecycle and data.
  void reload();
  // A full record of the video, asked for in `language` (the interface language now when not
  // given).
  void didReceiveMetadata(const VideoMetadata& metadata, std::optional<AppLanguage> language = std::nullopt);
  void refreshPage();
  void stop();
  void setAutoplayEnabled(bool enabled);
  void loadComments();
  void cache(const VideoCacheOption& option);
  void removeCache();
  // After the page showed the cache error.
  void clearCacheError();

  // The player.
  void reloadPlayer(bool forceNetwork);
  // The relay's report of a region-locked stream refused with 403.
  void geoRestrictedForbidden(const std::string& region);
  // The player web view's navigation events. `decidePolicy` answers whether the player may
  // load the address (a link to another video opens it through `navigate` instead).
  bool decidePolicy(std::string_view url, bool mainFrame);
  void didCommit(PlayerPage::NavigationID navigation);
  void didFinish(PlayerPage::NavigationID navigation);
  void didFail(PlayerPage::NavigationID navigation, bool cancelled);
  void applyEmbeddedPlayerPreview(std::string_view json);

  // A message of the page on the "detailPlayback" channel; `frameURL` is the address of the
  // main frame's request, and messages of other frames or other pages are dropped.
  void receivePlaybackMessage(std::string_view json, bool fromMainFrame, const std::optional<std::string>& frameURL);
  void didPlay();

  // Display modes and seeking.
  void cycleDisplayMode();
  void enterTheaterMode();
  void exitTheaterMode();
  void toggleTheaterMode();
  void exitPlayerFullScreen();
  void updateLanguage();
  void seekPlayback(std::int64_t seconds);
  void seekPlayback(double seconds, bool autoPlay);
  // Called by the page host when it carries the theater mode over from the previous page.
  void setPlayerTheaterMode(bool on);

  // Picture in picture: while its window plays, the window's player counts the watch time
  // (the page's own samples are ignored) and credits it here; when the window hands back to
  // the page the page's counting starts afresh and what was counted is written.
  void beginPictureInPictureWatchTime();
  void recordPictureInPictureWatchTime(double seconds);
  void endPictureInPictureWatchTime();

  // The interface language requests are made in.
  AppLanguage language() const;

 private:
  void publish() { changed.emit(); }
  bool isMetadataTaskRunning() const;
  Platform::Task<void> fetchMetadataLoop(std::shared_ptr<Platform::Cancellation> cancellation);
  Platform::Task<void> fetchCommentsPage(std::shared_ptr<Platform::Cancellation> cancellation);
  void prefetchNextRecommendationIfEligible();
  void autoplayIfReady();
  void recordHistoryIfNeeded();

  void loadPlayer(bool forceNetwork);
  void loadEmbedPage();
  Platform::Task<void> prepareCachedPlayback(std::shared_ptr<Platform::Cancellation> cancellation,
                                             std::int64_t generation, DetailVideoCache::CachedPage page);
  Platform::Task<void> preparePlayer(std::shared_ptr<Platform::Cancellation> cancellation, bool companionWait,
                                     std::int64_t generation);
  Platform::Task<void> retryPlayer(std::shared_ptr<Platform::Cancellation> cancellation, std::int64_t generation,
                                   int count, bool forceNetwork);
  Platform::Task<void> limitPlayerStart(std::shared_ptr<Platform::Cancellation> cancellation, std::int64_t generation);
  Platform::Task<void> limitPlayerLoad(std::shared_ptr<Platform::Cancellation> cancellation, std::int64_t generation,
                                       PlayerPage::NavigationID navigation);
  void handlePlayerStartupFailure(const std::string& message);
  void didFailMediaPlayback(std::int64_t code);
  void playerDidBecomeReady(bool confirmedPlayback);
  void didSampleWatchTime(const boost::json::object& fields);
  void enterPlayerFullScreen();
  void evaluatePendingSeekIfPossible();
  bool isCurrentNavigation(PlayerPage::NavigationID navigation) const;
  void applyProbe(const std::optional<std::string>& json);
  static void cancel(std::optional<Platform::TaskHandle>& task);

  VideoRoute route_;
  Services services_;

  std::optional<VideoMetadata> metadata_;
  AppLanguage metadataLanguage_ = AppLanguage::zhHans;
  bool hasFullMetadata_ = false;
  std::optional<std::string> error_;
  std::optional<std::string> playerError_;
  bool playerLoading_ = true;
  std::optional<std::string> playerLoadingMessage_;
  bool playerTheaterMode_ = false;
  bool playerFullScreen_ = false;
  double playerAspectRatio_ = kDefaultAspectRatio;
  std::vector<VideoComment> comments_;
  bool commentsLoaded_ = false;
  bool commentsLoading_ = false;
  std::optional<std::string> commentsError_;
  std::optional<std::string> continuation_;
  std::optional<std::string> cacheError_;
  bool isPlayingFromCache_ = false;
  bool autoplayEnabled_ = true;

  std::optional<Platform::TaskHandle> metadataTask_;
  std::optional<Platform::TaskHandle> playerStartupRetryTask_;
  std::optional<Platform::TaskHandle> playerPreparationTask_;
  std::optional<Platform::TaskHandle> cachedPlaybackPreparationTask_;
  std::optional<Platform::TaskHandle> commentsTask_;
  // The time limit of the embed page's load under way.
  std::optional<Platform::TaskHandle> playerLoadLimitTask_;
  // The time limit of the player's start (waits, load and probe) in this load.
  std::optional<Platform::TaskHandle> playerStartLimitTask_;
  int playerStartupRetryCount_ = 0;
  std::int64_t playerLoadGeneration_ = 0;
  bool playedInPlayerLoad_ = false;
  std::optional<std::string> detectedGeoRestrictedRegion_;
  std::optional<double> lastRemainingSeconds_;
  bool prefetchedNextRecommendation_ = false;
  std::optional<PlayerPage::NavigationID> playerNavigation_;
  std::optional<std::pair<double, bool>> pendingSeekRequest_;
  PlaybackWatchTimeTracker watchTimeTracker_;
  // From the picture-in-picture window's start to its hand back to the page.
  bool pictureInPictureWindowOpen_ = false;
  bool active_ = true;
  bool played_ = false;
  bool recorded_ = false;
  bool playbackEnded_ = false;
  bool autoplayHandled_ = false;
  std::unique_ptr<PlayerPage> player_;

  // Script completions hold this weakly: one that arrives after the model is gone does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last, so that its tasks are destroyed before the state they use.
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel
