#pragma once
// Turns successive playback samples into watched seconds: only real, continuous playback
// counts. A sample credits time when the previous one was playing at the same rate, less than
// 5 s passed between them and the position moved forward by no more than the time that passed
// (plus a quarter second of slack), scaled by the rate. Seeks, stalls and long gaps credit
// nothing. The tracker keeps only the previous sample.
namespace Nimbrel {

struct PlaybackSample {
  double position = 0;  // media time, seconds
  double rate = 1;
  bool playing = false;
  double time = 0;  // monotonic clock, seconds
};

class PlaybackWatchTimeTracker {
 public:
  static constexpr double kMaxGapSeconds = 5;
  static constexpr double kAdvanceSlackSeconds = 0.25;

  // The seconds `sample` credits (0 or more); it becomes the previous sample unless it is
  // invalid (negative or non-finite position or time, a rate that is not a positive finite
  // number), which forgets the previous sample instead. A discontinuity credits nothing.
  double credit(const PlaybackSample& sample, bool discontinuity = false);

  void reset() { hasPrevious_ = false; }
  bool hasPrevious() const { return hasPrevious_; }

 private:
  PlaybackSample previous_;
  bool hasPrevious_ = false;
};

}  // namespace Nimbrel
