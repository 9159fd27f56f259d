/*
 * Fetches video records ahead of need and lets other coroutines join a fetch that is already
 * running. prefetch applies the checks, spawns run and registers it in inFlight_; run fetches,
 * removes its entry, files the result in cache_ or a failure in failedAt_, and then wakes the
 * waiters through finish. awaitInFlightPrefetch looks in the cache first and joins the running
 * fetch second. The maps have no lock, so calls must stay on one thread.
 */
#include "app/routing/video_prefetcher.hpp"

#include "app/routing/video_requests.hpp"
#include "app/routing/video_route.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <algorithm>
#include <vector>

namespace Nimbrel {

using Platform::Cancellation;
using Platform::Task;

// Shared by the running task, its inFlight_ entry and the awaiters, so it lives as long as the
// last of them. `result` means something only once `done` is true.
struct VideoPrefetcher::Outcome {
  bool done = false;
  std::optional<VideoMetadata> result;
  std::vector<std::shared_ptr<Platform::Detail::Wakeup>> waiters;
};

// Suspends a coroutine until the outcome is done; when it is done already, await_ready skips the
// suspension.
class VideoPrefetcher::OutcomeAwaiter {
 public:
  explicit OutcomeAwaiter(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  OutcomeAwaiter(const OutcomeAwaiter&) = delete;
  OutcomeAwaiter& operator=(const OutcomeAwaiter&) = delete;
  ~OutcomeAwaiter() {
    // The waiting coroutine may be destroyed before the outcome is done. The outcome still lists
    // the wakeup, so the handle is cleared to keep it from pointing at a frame that is gone.
    if (wakeup_) wakeup_->handle = nullptr;
  }
  bool await_ready() const noexcept { return outcome_->done; }
  void await_suspend(std::coroutine_handle<> handle) {
    wakeup_ = std::make_shared<Platform::Detail::Wakeup>();
    wakeup_->handle = handle;
    outcome_->waiters.push_back(wakeup_);
  }
  // Copies the result, since several waiters may read the same outcome.
  std::optional<VideoMetadata> await_resume() const { return outcome_->result; }

 private:
  std::shared_ptr<Outcome> outcome_;
  std::shared_ptr<Platform::Detail::Wakeup> wakeup_;
};

namespace {

VideoPrefetcher::Options withDefaultFetch(VideoPrefetcher::Options options) {
  if (!options.fetchMetadata) {
    options.fetchMetadata = [](std::string videoID, AppLanguage language, const Cancellation& cancellation) {
      return VideoAPI::fetchVideo(VideoAPI::Client::standard(), std::move(videoID), language, cancellation);
    };
  }
  return options;
}

}  // namespace

VideoPrefetcher::VideoPrefetcher(Options options) : options_(withDefaultFetch(std::move(options))) {}

VideoPrefetcher::VideoPrefetcher(LocalServiceManager& services, Options options) : VideoPrefetcher(std::move(options)) {
  // Set after the delegated constructor has filled options_, so this test replaces an isReady
  // given in the options.
  options_.isReady = [&services] {
    return services.state() == LocalServiceManager::State::ready() && services.companionReady();
  };
  stopConnection_ = services.processesStopping.connect([this] { reset(); });
}

VideoPrefetcher::~VideoPrefetcher() {
  // Comes first so that a later stop signal cannot call reset on a destroyed object.
  stopConnection_.disconnect();
  for (auto& [key, running] : inFlight_) {
    running.handle.cancel();
    // Gives the waiters their empty answer here, without relying on the cancelled task to reach
    // its own finish.
    finish(*running.outcome, std::nullopt);
  }
}

void VideoPrefetcher::prefetch(std::string_view videoID, AppLanguage language) {
  if (!VideoRoute::isValidID(videoID) || !options_.isReady()) return;
  CacheKey key{std::string(videoID), language};
  if (options_.isLocallyCached(key.videoID)) return;
  // This lookup also drops a stale record, so an expired video is fetched anew.
  if (cachedMetadata(videoID, language)) return;
  if (inFlight_.contains(key)) return;
  // With the default 60 seconds, a failure at second 100 blocks the key up to second 159 and
  // allows it again at 160.
  if (const auto failed = failedAt_.find(key);
      failed != failedAt_.end() && options_.now() - failed->second < options_.failureCooldown)
    return;
  if (inFlight_.size() >= options_.maxConcurrentPrefetches) return;
  // The task and the inFlight_ entry share this pointer, by which run later recognises its own
  // entry.
  auto outcome = std::make_shared<Outcome>();
  const Platform::TaskHandle handle = tasks_.spawn([this, key, outcome](std::shared_ptr<Cancellation> cancellation) {
    return run(key, outcome, std::move(cancellation));
  });
  inFlight_.emplace(std::move(key), InFlight{handle, outcome});
}

Task<void> VideoPrefetcher::run(CacheKey key, std::shared_ptr<Outcome> outcome,
                                std::shared_ptr<Cancellation> cancellation) {
  std::optional<VideoMetadata> result;
  try {
    Task<VideoMetadata> fetching = options_.fetchMetadata(key.videoID, key.language, *cancellation);
    VideoMetadata metadata = co_await fetching;
    // An answer that names another video is discarded and then counts as a failure.
    if (metadata.videoId == key.videoID) result = std::move(metadata);
  } catch (...) {
    // Every failure counts alike: the key waits out its cool-down.
  }
  // After a reset another prefetch may hold the key: only this one's entry goes.
  if (const auto running = inFlight_.find(key); running != inFlight_.end() && running->second.outcome == outcome)
    inFlight_.erase(running);
  if (result) {
    storeMetadata(*result, key.language);
  } else if (!cancellation->isCancelled()) {
    // A cancelled fetch says nothing about the video, so it starts no cool-down.
    failedAt_[key] = options_.now();
  }
  // Comes last, so that the maps are up to date before a waiter continues.
  finish(*outcome, std::move(result));
}

void VideoPrefetcher::finish(Outcome& outcome, std::optional<VideoMetadata> result) {
  // Only the first call sets the result; a later one changes nothing and wakes nobody.
  if (outcome.done) return;
  outcome.done = true;
  outcome.result = std::move(result);
  for (const auto& waiter : outcome.waiters) Platform::Detail::resumeSoon(waiter);
  outcome.waiters.clear();
}

std::optional<VideoMetadata> VideoPrefetcher::cachedMetadata(std::string_view videoID, AppLanguage language) {
  const auto found = cache_.find(CacheKey{std::string(videoID), language});
  if (found == cache_.end()) return std::nullopt;
  if (options_.now() - found->second.fetchedAt > options_.ttl) {
    cache_.erase(found);
    return std::nullopt;
  }
  return found->second.metadata;
}

bool VideoPrefetcher::hasInFlightPrefetch(std::string_view videoID, AppLanguage language) const {
  return inFlight_.contains(CacheKey{std::string(videoID), language});
}

Task<std::optional<VideoMetadata>> VideoPrefetcher::awaitInFlightPrefetch(std::string videoID, AppLanguage language) {
  if (std::optional<VideoMetadata> cached = cachedMetadata(videoID, language)) co_return cached;
  const auto running = inFlight_.find(CacheKey{videoID, language});
  if (running == inFlight_.end()) co_return std::nullopt;
  // Holds the outcome itself, not the map entry, because run erases that entry before the waiters
  // are woken.
  OutcomeAwaiter waiting(running->second.outcome);
  std::optional<VideoMetadata> result = co_await waiting;
  co_return result;
}

void VideoPrefetcher::storeMetadata(const VideoMetadata& metadata, AppLanguage language) {
  if (!options_.isReady()) return;
  CacheKey key{metadata.videoId, language};
  // A record in hand ends the cool-down left by an earlier failure.
  failedAt_.erase(key);
  cache_.insert_or_assign(std::move(key), CachedEntry{metadata, options_.now()});
  trimCacheIfNeeded();
}

void VideoPrefetcher::reset() {
  for (auto& [key, running] : inFlight_) running.handle.cancel();
  inFlight_.clear();
  cache_.clear();
  failedAt_.clear();
}

void VideoPrefetcher::trimCacheIfNeeded() {
  const Date now = options_.now();
  // Expired records go first, so a fresh one is evicted only when the fresh ones alone exceed the
  // limit.
  std::erase_if(cache_, [&](const auto& entry) { return now - entry.second.fetchedAt > options_.ttl; });
  while (cache_.size() > options_.maxCachedEntries) {
    const auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
      return a.second.fetchedAt < b.second.fetchedAt;
    });
    cache_.erase(oldest);
  }
}

}  // namespace Nimbrel
