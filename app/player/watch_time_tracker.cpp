/*
 * Credits the media time between two successive samples, scaled by the rate and capped by the
 * clock time between them.
 */
#include "app/player/watch_time_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace Nimbrel {

double PlaybackWatchTimeTracker::credit(const PlaybackSample& sample, bool discontinuity) {
  bool valid = std::isfinite(sample.position) && sample.position >= 0 && std::isfinite(sample.rate) &&
               sample.rate > 0 && std::isfinite(sample.time) && sample.time >= 0;
  if (!valid) {
    hasPrevious_ = false;
    return 0;
  }
  double credited = 0;
  if (hasPrevious_ && previous_.playing && previous_.rate == sample.rate && !discontinuity) {
    double dt = sample.time - previous_.time;
    double advance = (sample.position - previous_.position) / sample.rate;
    if (dt > 0 && dt <= kMaxGapSeconds && advance > 0 && advance <= dt + kAdvanceSlackSeconds) {
      // At rate 2, moving 4.2 media seconds in 2 clock seconds gives an advance of 2.1: within the
      // slack, but credited as 2.
      credited = std::min(advance, dt);
    }
  }
  previous_ = sample;
  hasPrevious_ = true;
  return credited;
}

}  // namespace Nimbrel
