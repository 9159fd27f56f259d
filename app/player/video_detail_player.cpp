// The detail model's player: loading (cached copy or network, waiting for the companion and for
// a running prefetch), startup retries and failures, the player's navigations, the page's
// preview metadata and watch-time samples.
#include "app/player/video_detail_model.hpp"

#include "app/platform/strict_json.hpp"
#include "app/player/player_scripts.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"
#include "app/translations/text_edits.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

namespace Nimbrel {
namespace {

constexpr std::string_view kNotReadyText = "播放器暂时未就绪，请稍后重试。";
constexpr std::string_view kConnectionFailedText = "播放器连接失败，请重试。";
constexpr std::string_view kConnectingText = "正在建立视频播放连接，若长时间未就绪请检查网络";
constexpr std::string_view kRegionText =
    "此视频受地区版权限制（{value}），当前网络或代理环境无法播放。请切换代理节点或关闭代理 IPv6 后重试。";
constexpr auto kCompanionWait = std::chrono::seconds(15);
constexpr auto kPlayerLoadLimit = std::chrono::seconds(60);
// Longer than the companion's wait and the page's load limit together, so that those end a
// slow start first with their own messages.
constexpr auto kPlayerStartLimit = std::chrono::seconds(90);

}  // namespace

// Starts a load with a fresh allowance of automatic retries. loadPlayer leaves the retry count
// alone, because retryPlayer also goes through it and its attempts have to add up. The pending
// retry is cancelled first, since it would otherwise start one more load over this one.
void VideoDetailModel::reloadPlayer(bool forceNetwork) {
  if (!active_) return;
  cancel(playerStartupRetryTask_);
  cancel(playerPreparationTask_);
  playerStartupRetryCount_ = 0;
  loadPlayer(forceNetwork);
}

// Ends whatever the previous attempt left running, clears the state that belongs to one load, then
// takes one of three ways: the offline copy, a wait for the companion or a prefetch, or the embed
// page at once.
void VideoDetailModel::loadPlayer(bool forceNetwork) {
  watchTimeTracker_.reset();
  services_.watchTime.flush();
  if (services_.mediaRelay) services_.mediaRelay->cancelAll();
  cancel(playerPreparationTask_);
  cancel(cachedPlaybackPreparationTask_);
  cancel(playerLoadLimitTask_);
  // Every task and page callback of a load carries this number and gives up once it differs. A
  // limit started in load 3 that wakes during load 4 finds 3 != 4 and leaves the new load alone.
  ++playerLoadGeneration_;
  playedInPlayerLoad_ = false;
  detectedGeoRestrictedRegion_.reset();
  lastRemainingSeconds_.reset();
  prefetchedNextRecommendation_ = false;
  playerError_.reset();
  playerLoading_ = true;
  playerLoadingMessage_.reset();
  playerAspectRatio_ = kDefaultAspectRatio;
  cancel(playerStartLimitTask_);
  // Started before the way is chosen, so the limit also covers the waits that come before any
  // navigation.
  playerStartLimitTask_ = tasks_.spawn(
      [this, generation = playerLoadGeneration_](auto c) { return limitPlayerStart(std::move(c), generation); });

  if (!forceNetwork) {
    if (auto page = services_.videoCache.playerPage(route_.id, route_.startTimeValue())) {
      // Set before anything can fail: handlePlayerStartupFailure reads it so that a retry uses the
      // same source as the attempt that failed.
      isPlayingFromCache_ = true;
      std::int64_t generation = playerLoadGeneration_;
      // The page is copied into the task, because the lookup result is gone when this block ends
      // while the coroutine may still be suspended.
      cachedPlaybackPreparationTask_ = tasks_.spawn(
          [this, generation, page = *page](auto c) { return prepareCachedPlayback(std::move(c), generation, page); });
      publish();
      return;
    }
  }
  isPlayingFromCache_ = false;
  bool companionWait = services_.readiness.needsWait();
  // A running prefetch is worth waiting for only while the full record is missing, as its metadata
  // is all that preparePlayer takes from it.
  bool wait = companionWait || (!hasFullMetadata_ && services_.prefetcher.hasInFlightPrefetch(route_.id, language()));
  if (!wait) {
    publish();
    loadEmbedPage();
    return;
  }
  // Only the wait for the companion shows this text; a wait for a prefetch alone shows loading
  // without a message.
  if (companionWait) playerLoadingMessage_ = L10n::t(kConnectingText);
  std::int64_t generation = playerLoadGeneration_;
  playerPreparationTask_ = tasks_.spawn(
      [this, companionWait, generation](auto c) { return preparePlayer(std::move(c), companionWait, generation); });
  publish();
}

// Navigates to the embed page and keeps the navigation's ID, by which later callbacks are told
// from those of replaced navigations. The metadata load starts alongside, unless it is already
// running or the full record is there.
void VideoDetailModel::loadEmbedPage() {
  const PlayerPage::NavigationID navigation = player().load(route_.embedURL);
  playerNavigation_ = navigation;
  std::int64_t generation = playerLoadGeneration_;
  cancel(playerLoadLimitTask_);
  playerLoadLimitTask_ = tasks_.spawn(
      [this, generation, navigation](auto c) { return limitPlayerLoad(std::move(c), generation, navigation); });
  if (!isMetadataTaskRunning() && !hasFullMetadata_) reload();
}

// WebKitGTK sets no time limit on a request: a load that has not ended 60 seconds after it began
// is stopped, and fails as a request that timed out would. A page that already plays is left
// alone: what still loads is not what it plays.
Platform::Task<void> VideoDetailModel::limitPlayerLoad(std::shared_ptr<Platform::Cancellation> cancellation,
                                                       std::int64_t generation, PlayerPage::NavigationID navigation) {
  try {
    co_await services_.clock.limit(kPlayerLoadLimit, cancellation);
  } catch (const Platform::CancelledError&) {
    co_return;
  }
  // The page may have closed or moved on to another load or navigation while the clock ran, so all
  // of it is checked again before the player is touched.
  if (cancellation->isCancelled() || !active_ || generation != playerLoadGeneration_ ||
      !isCurrentNavigation(navigation))
    co_return;
  // The handle is dropped first because didFail cancels playerLoadLimitTask_, which would be this
  // very task while it runs.
  playerLoadLimitTask_.reset();
  if (playedInPlayerLoad_) co_return;
  player().stopLoading();
  // Reported as not cancelled, since didFail ignores cancelled loads and the timeout has to count
  // as a startup failure that can be retried.
  didFail(navigation, false);
}

// Whatever the start waits for (the companion, a prefetch, the offline copy, the page, its
// probe, the media itself), a player that has not reported playing 90 seconds after its load
// began stops and offers its retry: a page that loaded and found its media may still never get
// a byte of it.
Platform::Task<void> VideoDetailModel::limitPlayerStart(std::shared_ptr<Platform::Cancellation> cancellation,
                                                        std::int64_t generation) {
  try {
    co_await services_.clock.limit(kPlayerStartLimit, cancellation);
  } catch (const Platform::CancelledError&) {
    co_return;
  }
  if (cancellation->isCancelled() || !active_ || generation != playerLoadGeneration_) co_return;
  playerStartLimitTask_.reset();
  // An error that is already shown stays, as it may be more exact than the general text below.
  if (playedInPlayerLoad_ || playerError_) co_return;
  // Whatever could still navigate or start another load is stopped, the pending retry included, so
  // that nothing replaces the error set below. The error is set directly and not through
  // handlePlayerStartupFailure, so no automatic retry follows.
  cancel(playerStartupRetryTask_);
  cancel(playerPreparationTask_);
  cancel(cachedPlaybackPreparationTask_);
  cancel(playerLoadLimitTask_);
  player().stopLoading();
  playerLoading_ = false;
  playerLoadingMessage_.reset();
  playerError_ = L10n::t(kNotReadyText);
  publish();
}

// Prepares the offline copy, then navigates to it. A failed preparation shows its error at once
// and uses up no automatic retry. The page gets no load limit of its own; limitPlayerStart covers
// this way.
Platform::Task<void> VideoDetailModel::prepareCachedPlayback(std::shared_ptr<Platform::Cancellation> cancellation,
                                                             std::int64_t generation,
                                                             DetailVideoCache::CachedPage page) {
  // Carries a failure out of the catch block, so that success and failure both pass the check for
  // a replaced load before they change anything.
  bool prepared = true;
  try {
    co_await services_.videoCache.preparePlayback(route_.id, cancellation);
  } catch (const Platform::CancelledError&) {
    co_return;
  } catch (...) {
    prepared = false;
  }
  if (cancellation->isCancelled() || !active_ || generation != playerLoadGeneration_) co_return;
  if (prepared) {
    playerNavigation_ = player().loadCachedPage(page.pageURL, page.folder);
    co_return;
  }
  playerLoading_ = false;
  playerLoadingMessage_.reset();
  playerError_ = L10n::t(kNotReadyText);
  publish();
}

// Waits for the companion, then for a running prefetch, and only then navigates. Each wait can
// outlast the load that asked for it, so current() is checked again after every suspension.
Platform::Task<void> VideoDetailModel::preparePlayer(std::shared_ptr<Platform::Cancellation> cancellation,
                                                     bool companionWait, std::int64_t generation) {
  auto current = [&] { return !cancellation->isCancelled() && active_ && generation == playerLoadGeneration_; };
  try {
    if (companionWait) {
      bool ready = co_await services_.readiness.wait(kCompanionWait, cancellation);
      if (!current()) co_return;
      // The companion did not become ready in time: the load ends here with an error and without
      // an automatic retry. The text is the one shown during the wait, now as the failure.
      if (!ready) {
        playerPreparationTask_.reset();
        playerLoading_ = false;
        playerLoadingMessage_.reset();
        playerError_ = L10n::t(kConnectingText);
        publish();
        co_return;
      }
      playerLoadingMessage_.reset();
      publish();
    }
    if (!current()) co_return;
    if (!hasFullMetadata_) {
      // Kept from before the wait, because the language can change meanwhile and the metadata must
      // be handed on with the language it was requested in.
      const AppLanguage asked = language();
      auto prefetched = co_await services_.prefetcher.awaitInFlightPrefetch(route_.id, asked);
      if (!current()) co_return;
      if (prefetched) {
        didReceiveMetadata(*prefetched, asked);
        // Receiving metadata runs other code of the model, so the load is checked once more before
        // it goes on to navigate.
        if (!current()) co_return;
      }
    }
  } catch (const Platform::CancelledError&) {
    co_return;
  }
  playerPreparationTask_.reset();
  loadEmbedPage();
}

// Decides between another attempt and the final error. While a retry is pending, further failures
// are ignored, so a load that reports both a media error and a failed probe uses up one attempt,
// not two.
void VideoDetailModel::handlePlayerStartupFailure(const std::string& message) {
  if (!active_ || playerStartupRetryTask_) return;
  if (playerStartupRetryCount_ >= kMaxPlayerRetries) {
    playerLoading_ = false;
    playerLoadingMessage_.reset();
    playerError_ = message;
    publish();
    return;
  }
  // The count is also the delay in seconds: the first retry waits 1 second, the second 2, so
  // repeated failures are tried at growing intervals.
  int count = ++playerStartupRetryCount_;
  playerLoading_ = true;
  playerLoadingMessage_.reset();
  playerError_.reset();
  std::int64_t generation = playerLoadGeneration_;
  bool forceNetwork = !isPlayingFromCache_;
  playerStartupRetryTask_ = tasks_.spawn([this, generation, count, forceNetwork](auto c) {
    return retryPlayer(std::move(c), generation, count, forceNetwork);
  });
  publish();
}

Platform::Task<void> VideoDetailModel::retryPlayer(std::shared_ptr<Platform::Cancellation> cancellation,
                                                   std::int64_t generation, int count, bool forceNetwork) {
  try {
    co_await services_.clock.sleep(std::chrono::seconds(count), cancellation);
  } catch (const Platform::CancelledError&) {
    co_return;
  }
  if (cancellation->isCancelled() || !active_ || generation != playerLoadGeneration_) co_return;
  // Must be cleared before the load starts: handlePlayerStartupFailure returns early while this
  // handle is set, so a failure of the new attempt would be dropped.
  playerStartupRetryTask_.reset();
  loadPlayer(forceNetwork);
}

// Acts on codes 2 and 4 only, and only before playback has begun in this load. With no region
// noted, the failure goes the usual way through the automatic retries.
void VideoDetailModel::didFailMediaPlayback(std::int64_t code) {
  if (!active_ || playedInPlayerLoad_) return;
  if (code != 2 && code != 4) return;
  if (!detectedGeoRestrictedRegion_) {
    handlePlayerStartupFailure(L10n::t(kConnectionFailedText));
    return;
  }
  // With a region restriction noted, the error is shown at once and a pending retry is dropped
  // instead of loading the same page again.
  cancel(playerStartupRetryTask_);
  playerLoading_ = false;
  playerLoadingMessage_.reset();
  // The region is put in after translation, so each translated text has to keep the "{value}"
  // mark.
  playerError_ = Text::replaceAll(L10n::t(kRegionText), "{value}", *detectedGeoRestrictedRegion_);
  publish();
}

// Only remembers the region. The message appears when didFailMediaPlayback follows in the same
// load; loadPlayer forgets the region again.
void VideoDetailModel::geoRestrictedForbidden(const std::string& region) {
  if (active_ && !playedInPlayerLoad_) detectedGeoRestrictedRegion_ = region;
}

// Without confirmed playback (the probe merely found media) a pending retry or a shown error
// stands. Confirmed playback overrides both.
void VideoDetailModel::playerDidBecomeReady(bool confirmedPlayback) {
  if (!confirmedPlayback && (playerStartupRetryTask_ || playerError_)) return;
  cancel(playerStartupRetryTask_);
  playerError_.reset();
  playerLoading_ = false;
  playerLoadingMessage_.reset();
  publish();
}

bool VideoDetailModel::isCurrentNavigation(PlayerPage::NavigationID navigation) const {
  return playerNavigation_ == navigation;
}

// Decides which addresses the player may open: a blank page, this video's offline page and pages
// of the local server. Blank pages are allowed even after the page has become inactive.
bool VideoDetailModel::decidePolicy(std::string_view url, bool mainFrame) {
  if (url == "about:blank") return true;
  if (!active_) return false;
  if (services_.videoCache.isPlayerPage(url, route_.id)) return true;
  auto parsed = Platform::Url::parse(url);
  // The ports must also be written the same way: an address that spells out its port does not
  // match a server address that leaves it implied, or the reverse.
  bool sameOrigin =
      parsed && parsed->sameOrigin(localServerURL()) && parsed->hasExplicitPort() == localServerURL().hasExplicitPort();
  if (mainFrame && sameOrigin) {
    auto route = VideoRoute::from(*parsed);
    // A main-frame navigation to another video, or to a local page that is no video, is handed to
    // the application and refused here, so the player stays on its own video.
    if (!route || route->id != route_.id) {
      services_.navigate(*parsed);
      return false;
    }
  }
  return sameOrigin;
}

void VideoDetailModel::didCommit(PlayerPage::NavigationID navigation) {
  if (!active_ || !isCurrentNavigation(navigation)) return;
  if (!isMetadataTaskRunning() && !hasFullMetadata_) reload();
}

void VideoDetailModel::didFinish(PlayerPage::NavigationID navigation) {
  if (!active_ || !isCurrentNavigation(navigation)) return;
  // The document has arrived, so its load limit ends. The start limit goes on, because a finished
  // page may still not play.
  cancel(playerLoadLimitTask_);
  std::int64_t generation = playerLoadGeneration_;
  player().evaluate(PlayerScripts::setTheaterMode(playerTheaterMode_));
  // The page is given the generation and sends it back with its samples, by which
  // didSampleWatchTime drops those of an earlier load.
  player().evaluate(PlayerScripts::startWatchTime(generation));
  evaluatePendingSeekIfPossible();
  std::weak_ptr<bool> alive = alive_;
  player().evaluate(std::string(PlayerScripts::kProbe),
                    [this, alive, generation](const std::optional<std::string>& json) {
                      // The answer can arrive after the model is destroyed, so the weak pointer
                      // has to be tested before any member is read.
                      if (alive.expired() || !active_ || generation != playerLoadGeneration_) return;
                      applyProbe(json);
                    });
}

// Treats a missing answer, unreadable JSON and an absent or false "hasMedia" alike: no media was
// found. The preview is taken over even then, so the page can show a title while the player
// retries.
void VideoDetailModel::applyProbe(const std::optional<std::string>& json) {
  boost::json::value result;
  if (json) {
    try {
      // A depth of 4 is enough because "playerData" is itself a string of JSON, decoded separately
      // with its own limits.
      result = Platform::decodeJson(*json, {.maxBytes = 4 << 20, .maxDepth = 4});
    } catch (const Platform::JsonDecodeError&) {
    }
  }
  if (const auto* object = result.if_object()) {
    if (const auto* data = object->if_contains("playerData"); data && data->is_string()) {
      applyEmbeddedPlayerPreview(data->get_string());
    }
    if (const auto* media = object->if_contains("hasMedia"); media && media->is_bool() && media->get_bool()) {
      playerDidBecomeReady(false);
      return;
    }
  }
  // Playback confirmed while the probe was under way has already cleared playerLoading_, and a
  // late negative answer must not count as a failure.
  if (playerLoading_) handlePlayerStartupFailure(L10n::t(kNotReadyText));
}

void VideoDetailModel::didFail(PlayerPage::NavigationID navigation, bool cancelled) {
  // (A cancelled load is one that a newer load or a stop replaced: its limit goes with those.)
  if (!active_ || !isCurrentNavigation(navigation) || cancelled) return;
  cancel(playerLoadLimitTask_);
  handlePlayerStartupFailure(L10n::t(kConnectionFailedText));
  if (!isMetadataTaskRunning() && !hasFullMetadata_) reload();
}

// Fills the page with a short record from the player's own data until the full one is there. A
// field of the wrong type rejects the whole preview; apart from the id and title, fields may be
// missing or null.
void VideoDetailModel::applyEmbeddedPlayerPreview(std::string_view json) {
  if (!active_ || hasFullMetadata_) return;
  boost::json::value value;
  try {
    value = Platform::decodeJson(json, {.maxBytes = 1 << 20, .maxDepth = 16});
  } catch (const Platform::JsonDecodeError&) {
    return;
  }
  const auto* object = value.if_object();
  if (!object) return;
  // `ok` is shared by all the reads and never set back to true, so one check after the last read
  // is enough.
  auto text = [&](std::string_view key, bool& ok) -> std::optional<std::string> {
    const auto* member = object->if_contains(key);
    if (!member || member->is_null()) return std::nullopt;
    if (!member->is_string()) ok = false;
    return ok ? std::optional<std::string>(std::string(member->get_string())) : std::nullopt;
  };
  auto integer = [&](std::string_view key, bool& ok) -> std::optional<std::int64_t> {
    const auto* member = object->if_contains(key);
    if (!member || member->is_null()) return std::nullopt;
    if (member->is_int64()) return member->get_int64();
    // JSON numbers may be read as unsigned; those up to INT64_MAX are converted, larger ones and
    // fractions reject the preview.
    if (member->is_uint64() && member->get_uint64() <= INT64_MAX) return std::int64_t(member->get_uint64());
    ok = false;
    return std::nullopt;
  };
  bool ok = true;
  auto videoId = text("videoId", ok);
  auto title = text("title", ok);
  auto author = text("author", ok);
  auto authorId = text("authorId", ok);
  auto description = text("rawDescription", ok);
  auto viewCount = integer("viewCount", ok);
  auto lengthSeconds = integer("lengthSeconds", ok);
  if (!ok || !videoId || !title || *videoId != route_.id || title->empty()) return;
  VideoMetadata preview;
  preview.videoId = *videoId;
  preview.title = *title;
  preview.author = author.value_or("");
  preview.authorId = authorId.value_or("");
  preview.description = description;
  preview.viewCount = viewCount;
  preview.lengthSeconds = lengthSeconds;
  // hasFullMetadata_ is not set here, so the load of the full record still goes ahead.
  metadata_ = std::move(preview);
  recordHistoryIfNeeded();
  publish();
}

// Credits the time played since the last sample. Samples are ignored while the picture-in-picture
// window is open, because its time arrives through recordPictureInPictureWatchTime and would be
// counted twice.
void VideoDetailModel::didSampleWatchTime(const boost::json::object& fields) {
  if (!active_ || !playedInPlayerLoad_ || pictureInPictureWindowOpen_ || fields.empty()) return;
  auto generation = messageNumber(fields, "generation");
  auto position = messageNumber(fields, "position");
  auto rate = messageNumber(fields, "rate");
  auto playing = messageBoolean(fields, "playing");
  if (!generation || !position || !rate || !playing) return;
  // The finite check comes before the cast, as converting NaN or infinity to an integer is
  // undefined.
  if (!std::isfinite(*generation) || static_cast<std::int64_t>(*generation) != playerLoadGeneration_) return;
  bool discontinuity = messageBoolean(fields, "discontinuity") == true;
  double credited = watchTimeTracker_.credit({*position, *rate, *playing, services_.clock.uptime()}, discontinuity);
  services_.watchTime.record(route_.id, credited, currentDate());
  auto duration = messageNumber(fields, "duration");
  if (duration && std::isfinite(*position) && *position >= 0 && std::isfinite(*duration) && *duration > 0) {
    // At position 590 of 600 seconds 10 remain; a position past the end gives 0, not a negative
    // rest.
    lastRemainingSeconds_ = std::max(0.0, *duration - *position);
    if (*playing) {
      prefetchNextRecommendationIfEligible();
    } else {
      // A pause may be the last sample for a long time, so the recorded time is written out now.
      services_.watchTime.flush();
    }
  } else if (!*playing) {
    services_.watchTime.flush();
  }
}

void VideoDetailModel::beginPictureInPictureWatchTime() {
  pictureInPictureWindowOpen_ = true;
  // Forgets the last page sample, so that the span spent in the window is not credited as page
  // playback afterwards.
  watchTimeTracker_.reset();
}

void VideoDetailModel::recordPictureInPictureWatchTime(double seconds) {
  if (active_) services_.watchTime.record(route_.id, seconds, currentDate());
}

void VideoDetailModel::endPictureInPictureWatchTime() {
  // Cleared even when the page is inactive, since a flag left set would block every later sample.
  pictureInPictureWindowOpen_ = false;
  if (!active_) return;
  watchTimeTracker_.reset();
  services_.watchTime.flush();
}

}  // namespace Nimbrel
