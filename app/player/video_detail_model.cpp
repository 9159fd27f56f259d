/*
 * Runs a video's page from its first record to `stop`. Construction shows whatever record is at
 * hand and starts the player; `reload` then fetches the full record in a task that hands it to
 * `didReceiveMetadata`. History, prefetch and autoplay each wait for several conditions that can
 * come true in either order, so their methods are called from every event that may complete the
 * set and use flags to act once. `active_` gates loading and autoplay, and changes reach the views
 * through `publish`.
 */
#include "app/player/video_detail_model.hpp"

#include "app/api/api_error.hpp"
#include "app/platform/settings_table.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"
#include "app/translations/l10n.hpp"

#include <set>

namespace Nimbrel {
namespace {

constexpr std::string_view kUnavailableText = "暂时无法获取视频数据，请稍后重试。";
constexpr std::string_view kCommentsFailedText = "评论暂时无法加载，请重试。";
constexpr std::string_view kRemoveCacheFailedText = "无法删除这个视频的本地缓存。";

// API errors and exceptions of unknown type get the translated general text; other standard
// exceptions show their own message.
std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const VideoAPI::APIError&) {
    return L10n::t(kUnavailableText);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return L10n::t(kUnavailableText);
  }
}

}  // namespace

std::optional<Platform::Url> nextAutoplayURL(std::string_view currentVideoID,
                                             const std::vector<RecommendedVideo>* recommendedVideos) {
  if (!recommendedVideos) return std::nullopt;
  for (const auto& video : *recommendedVideos) {
    if (video.videoId == currentVideoID) continue;
    if (auto url = video.url()) return url;
  }
  return std::nullopt;
}

VideoDetailModel::VideoDetailModel(VideoRoute route, Services services)
    : route_(std::move(route)), services_(std::move(services)) {
  autoplayEnabled_ = Platform::read(services_.defaults, Platform::Settings::videoAutoplay);
  metadataLanguage_ = language();
  if (auto seeded = services_.prefetcher.cachedMetadata(route_.id, metadataLanguage_)) {
    metadata_ = std::move(*seeded);
    hasFullMetadata_ = true;
  } else if (auto entry = services_.videoCache.entry(route_.id)) {
    // A cache entry yields just enough to show a title and author. `hasFullMetadata_` stays false,
    // so the record still counts as incomplete.
    VideoMetadata shortRecord;
    shortRecord.videoId = entry->videoID;
    shortRecord.title = entry->title;
    shortRecord.author = entry->author;
    shortRecord.authorId = entry->authorID;
    metadata_ = std::move(shortRecord);
  }
  reloadPlayer(false);
  if (isPlayingFromCache_ && !hasFullMetadata_) reload();
}

VideoDetailModel::~VideoDetailModel() { *alive_ = false; }

AppLanguage VideoDetailModel::language() const { return currentAppLanguage(services_.defaults); }

void VideoDetailModel::cancel(std::optional<Platform::TaskHandle>& task) {
  if (task) task->cancel();
  task.reset();
}

bool VideoDetailModel::isMetadataTaskRunning() const { return metadataTask_ && !metadataTask_->isFinished(); }

PlayerPage& VideoDetailModel::player() {
  if (!player_) player_ = services_.makePlayer(*this);
  return *player_;
}

void VideoDetailModel::reload() {
  if (!active_) return;
  // The old loop checks its own cancellation after each wait, so it cannot overwrite what the new
  // one brings.
  if (metadataTask_) metadataTask_->cancel();
  error_.reset();
  metadataTask_ = tasks_.spawn([this](auto c) { return fetchMetadataLoop(std::move(c)); });
  publish();
}

// Tries up to 12 times with a second between tries, so at most 11 waits. It gives up early when
// cancelled or when the services are reported as failed, and shows the last failure as the error.
Platform::Task<void> VideoDetailModel::fetchMetadataLoop(std::shared_ptr<Platform::Cancellation> cancellation) {
  for (int attempt = 1;; ++attempt) {
    if (cancellation->isCancelled()) co_return;
    std::optional<VideoMetadata> result;
    std::exception_ptr failure;
    // Read before the wait, because the interface language may change while the request runs and
    // the record must be filed under the one it was asked in.
    const AppLanguage asked = language();
    try {
      result = co_await services_.fetchMetadata(route_.id, asked, *cancellation);
    } catch (const Platform::CancelledError&) {
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (result) {
      if (cancellation->isCancelled() || !active_) co_return;
      if (result->videoId == route_.id) {
        didReceiveMetadata(*result, asked);
        co_return;
      }
      // A record of another video is not retried: control falls through to the error report below.
      failure = std::make_exception_ptr(VideoAPI::APIError::unavailable());
    } else if (attempt < kMaxMetadataAttempts && !services_.readiness.servicesFailed()) {
      try {
        co_await services_.clock.sleep(std::chrono::seconds(1), cancellation);
      } catch (const Platform::CancelledError&) {
        co_return;
      }
      continue;
    }
    if (!cancellation->isCancelled() && active_) {
      error_ = describe(failure);
      publish();
    }
    co_return;
  }
}

void VideoDetailModel::didReceiveMetadata(const VideoMetadata& metadata, std::optional<AppLanguage> language) {
  if (!active_ || metadata.videoId != route_.id) return;
  metadata_ = metadata;
  hasFullMetadata_ = true;
  metadataLanguage_ = language.value_or(this->language());
  services_.prefetcher.storeMetadata(metadata, metadataLanguage_);
  recordHistoryIfNeeded();
  publish();
  // The video may have ended before its recommendations arrived; this call then starts the next
  // one.
  autoplayIfReady();
  prefetchNextRecommendationIfEligible();
}

void VideoDetailModel::recordHistoryIfNeeded() {
  // Needs both a start of playback and a title, and either may come first, so `didPlay` and
  // `didReceiveMetadata` both call this. `recorded_` limits it to one entry for the model's life.
  if (!played_ || recorded_ || !metadata_) return;
  recorded_ = true;
  services_.history.record(route_.id, metadata_->title);
}

// Comments are cancelled before their state is cleared, so an old page of them cannot land in the
// emptied list. `metadata_` is kept, leaving the previous record on show until the new one
// arrives.
void VideoDetailModel::refreshPage() {
  if (!active_) return;
  cancel(commentsTask_);
  comments_.clear();
  commentsLoaded_ = false;
  commentsLoading_ = false;
  commentsError_.reset();
  continuation_.reset();
  hasFullMetadata_ = false;
  publish();
  reloadPlayer(false);
  reload();
}

void VideoDetailModel::stop() {
  watchTimeTracker_.reset();
  services_.watchTime.flush();
  pendingSeekRequest_.reset();
  // Must come before `active_` is cleared, as `exitPlayerFullScreen` does nothing on an inactive
  // model. `player_` is tested directly so that stopping does not create a view.
  if (playerFullScreen_ || (player_ && player_->isInFullScreen())) exitPlayerFullScreen();
  active_ = false;
  if (services_.mediaRelay) services_.mediaRelay->shutDown();
  // Player tasks carry the generation they were started with, so the new number marks them as
  // belonging to an old load.
  ++playerLoadGeneration_;
  cancel(playerStartupRetryTask_);
  cancel(playerPreparationTask_);
  cancel(cachedPlaybackPreparationTask_);
  cancel(playerLoadLimitTask_);
  cancel(playerStartLimitTask_);
  playerLoadingMessage_.reset();
  if (metadataTask_) metadataTask_->cancel();
  if (commentsTask_) commentsTask_->cancel();
  if (player_) player_->detach();
  publish();
}

void VideoDetailModel::setAutoplayEnabled(bool enabled) {
  if (!active_) return;
  autoplayEnabled_ = enabled;
  services_.defaults.set(Platform::Settings::videoAutoplay.key, enabled);
  publish();
  if (enabled) {
    prefetchNextRecommendationIfEligible();
    // Switching autoplay on after the video has ended moves to the next one at once.
    autoplayIfReady();
  }
}

// Prefetches once, when playback has started and 90 seconds or less remain: with 120 left it
// returns, with 80 it goes ahead. Until a first remaining time is known it does nothing.
void VideoDetailModel::prefetchNextRecommendationIfEligible() {
  if (!active_ || !played_ || !autoplayEnabled_ || prefetchedNextRecommendation_) return;
  if (!lastRemainingSeconds_ || *lastRemainingSeconds_ > kPrefetchRemainingSeconds) return;
  auto next =
      nextAutoplayURL(route_.id, metadata_ && metadata_->recommendedVideos ? &*metadata_->recommendedVideos : nullptr);
  if (!next) return;
  auto nextRoute = VideoRoute::from(*next);
  if (!nextRoute) return;
  // Set after a next video was found, so a call made before the recommendations arrived does not
  // use up the one prefetch.
  prefetchedNextRecommendation_ = true;
  services_.prefetcher.prefetch(nextRoute->id, language());
}

void VideoDetailModel::autoplayIfReady() {
  if (!active_ || !playbackEnded_ || !autoplayEnabled_ || autoplayHandled_) return;
  auto next =
      nextAutoplayURL(route_.id, metadata_ && metadata_->recommendedVideos ? &*metadata_->recommendedVideos : nullptr);
  if (!next) return;
  // Set before navigating, so further calls for the same ending do not open a second page. Without
  // a next video it stays unset, and later metadata can still trigger the move.
  autoplayHandled_ = true;
  services_.navigate(*next);
}

// One request runs at a time. A failed one leaves `continuation_` unchanged, so calling again asks
// for the same page.
void VideoDetailModel::loadComments() {
  if (!active_ || commentsLoading_) return;
  commentsLoading_ = true;
  commentsError_.reset();
  publish();
  commentsTask_ = tasks_.spawn([this](auto c) { return fetchCommentsPage(std::move(c)); });
}

Platform::Task<void> VideoDetailModel::fetchCommentsPage(std::shared_ptr<Platform::Cancellation> cancellation) {
  try {
    VideoComments page = co_await services_.fetchComments(route_.id, continuation_, language(), *cancellation);
    if (!cancellation->isCancelled() && active_) {
      std::set<std::string> seen;
      for (const auto& comment : comments_) seen.insert(comment.commentId);
      for (auto& comment : page.comments) {
        // Drops comments already listed as well as repeats within the page: A, B followed by B, C
        // gives A, B, C.
        if (seen.insert(comment.commentId).second) comments_.push_back(std::move(comment));
      }
      continuation_ = page.continuation;
      commentsLoaded_ = true;
    }
  } catch (const Platform::CancelledError&) {
  } catch (...) {
    if (!cancellation->isCancelled() && active_) commentsError_ = L10n::t(kCommentsFailedText);
  }
  // A cancelled request leaves the flag to whoever cancelled it: a refresh has cleared it
  // already, and a request started since then is running under it.
  if (cancellation->isCancelled()) co_return;
  commentsLoading_ = false;
  publish();
}

void VideoDetailModel::cache(const VideoCacheOption& option) {
  if (!active_ || !metadata_) return;
  cacheError_.reset();
  services_.videoCache.cache(*metadata_, option);
  publish();
}

void VideoDetailModel::removeCache() {
  if (!active_ || !services_.videoCache.entry(route_.id)) return;
  // The player is moved to the network before the stored copy it is playing from is removed.
  if (isPlayingFromCache_) reloadPlayer(true);
  if (!services_.videoCache.remove(route_.id)) cacheError_ = L10n::t(kRemoveCacheFailedText);
  publish();
}

void VideoDetailModel::clearCacheError() {
  if (!cacheError_) return;
  cacheError_.reset();
  publish();
}

}  // namespace Nimbrel
