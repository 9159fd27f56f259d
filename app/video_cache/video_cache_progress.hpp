#pragma once
// The overall progress of one caching run: the bytes of the picture stream and of the separate
// sound stream, and the fraction done of the mux or re-timing export, folded into one fraction
// of at most 0.99 and passed on only when it has grown by more than 0.002. The final 1.0 is
// reported by the run itself, through complete(), once the entry is in place.
//
// Every operation may be called from any thread; the callback is called outside the lock, from
// the thread that reported.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace Nimbrel {

class VideoCacheProgressTracker {
 public:
  // `totalDownloadBytes` absent or below 1: nothing is ever reported but the completion.
  VideoCacheProgressTracker(std::optional<std::int64_t> totalDownloadBytes, double downloadWeight, double exportWeight,
                            std::function<void(double)> onUpdate);

  void updateVideoBytes(std::int64_t bytes);
  void updateAudioBytes(std::int64_t bytes);
  // Clamped to 0…1; a value that is not a number changes nothing.
  void updateExportProgress(double fraction);
  // Reports exactly 1.0 unless that was done already.
  void complete();

 private:
  void reportIfGrown(std::unique_lock<std::mutex>& lock);

  std::mutex lock_;
  const std::optional<std::int64_t> totalDownloadBytes_;
  const double downloadWeight_;
  const double exportWeight_;
  const std::function<void(double)> onUpdate_;
  std::int64_t videoDownloaded_ = 0;
  std::int64_t audioDownloaded_ = 0;
  double exportFraction_ = 0;
  double lastReported_ = -1.0;
};

}  // namespace Nimbrel
