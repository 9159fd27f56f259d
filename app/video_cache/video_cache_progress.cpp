/*
 * Folds two byte counts and an export fraction, all guarded by one mutex, into a weighted
 * fraction. Each update raises its own value, then passes the lock it holds to reportIfGrown,
 * which decides whether to call back. complete() bypasses the weights.
 */
#include "app/video_cache/video_cache_progress.hpp"

#include <algorithm>
#include <cmath>

namespace Nimbrel {

namespace {
constexpr double kMaxBeforeCompletion = 0.99;
constexpr double kReportStep = 0.002;
}  // namespace

VideoCacheProgressTracker::VideoCacheProgressTracker(std::optional<std::int64_t> totalDownloadBytes,
                                                     double downloadWeight, double exportWeight,
                                                     std::function<void(double)> onUpdate)
    : totalDownloadBytes_(totalDownloadBytes),
      downloadWeight_(downloadWeight),
      exportWeight_(exportWeight),
      onUpdate_(std::move(onUpdate)) {}

void VideoCacheProgressTracker::updateVideoBytes(std::int64_t bytes) {
  std::unique_lock lock(lock_);
  // The higher count is kept, so a transfer that starts over from 0 does not pull the total back.
  videoDownloaded_ = std::max(videoDownloaded_, bytes);
  reportIfGrown(lock);
}

void VideoCacheProgressTracker::updateAudioBytes(std::int64_t bytes) {
  std::unique_lock lock(lock_);
  audioDownloaded_ = std::max(audioDownloaded_, bytes);
  reportIfGrown(lock);
}

void VideoCacheProgressTracker::updateExportProgress(double fraction) {
  std::unique_lock lock(lock_);
  if (std::isnan(fraction)) return;
  exportFraction_ = std::max(exportFraction_, std::clamp(fraction, 0.0, 1.0));
  reportIfGrown(lock);
}

void VideoCacheProgressTracker::complete() {
  std::unique_lock lock(lock_);
  // From here on lastReported_ is 1, and as other reports stop at 0.99, no later update gets
  // through.
  if (lastReported_ >= 1) return;
  lastReported_ = 1;
  lock.unlock();
  if (onUpdate_) onUpdate_(1.0);
}

void VideoCacheProgressTracker::reportIfGrown(std::unique_lock<std::mutex>& lock) {
  if (!totalDownloadBytes_ || *totalDownloadBytes_ < 1) return;
  const std::int64_t total = *totalDownloadBytes_;
  // The two counts are each at most a stream's size, so their sum cannot overflow in practice;
  // saturate anyway rather than trust the sender.
  const std::int64_t downloaded =
      videoDownloaded_ > INT64_MAX - audioDownloaded_ ? INT64_MAX : videoDownloaded_ + audioDownloaded_;
  // With a total of 1000 bytes, 500 received, weights 0.9 and 0.1 and no export yet, this gives
  // 0.5 * 0.9 = 0.45.
  double fraction = static_cast<double>(std::min(downloaded, total)) / static_cast<double>(total) * downloadWeight_ +
                    exportFraction_ * exportWeight_;
  fraction = std::min(fraction, kMaxBeforeCompletion);
  // lastReported_ starts at -1, so a first fraction of 0 passes too; after 0.450 the next one has
  // to exceed 0.452.
  const bool grown = fraction > lastReported_ + kReportStep || (lastReported_ < 0 && fraction > 0);
  if (!grown) return;
  lastReported_ = fraction;
  // Released first, because a callback that called the tracker again would otherwise block on this
  // non-recursive mutex.
  lock.unlock();
  if (onUpdate_) onUpdate_(fraction);
}

}  // namespace Nimbrel
