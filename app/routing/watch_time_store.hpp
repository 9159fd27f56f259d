#pragma once
// How many seconds of each video were played on each calendar day, kept in the user defaults
// under "videoWatchTime.v1" as a JSON list of records, written in batches. Confined to the
// main thread.
//
// A stored value that cannot be read or fails its checks makes the store inert for its life:
// nothing is recorded and nothing written, so that the stored value survives unchanged; this
// is reported (storageFailed(), and a warning in the log).
#include "app/platform/user_defaults.hpp"
#include "app/routing/date.hpp"
#include "app/routing/day_calendar.hpp"
#include "app/routing/watch_time_record.hpp"

#include <string_view>
#include <vector>

namespace Nimbrel {

class WatchTimeStore {
 public:
  // The longest stretch one call records, and the recorded seconds after which it writes.
  static constexpr double kMaxStretchSeconds = 5;
  static constexpr double kFlushAfterSeconds = 10;

  // The application's store: the standard user defaults and the system's time zone as it is
  // when the store is first used.
  static WatchTimeStore& shared();

  WatchTimeStore(Platform::UserDefaults& defaults, DayCalendar calendar);
  // Writes what is not written yet.
  ~WatchTimeStore();
  WatchTimeStore(const WatchTimeStore&) = delete;
  WatchTimeStore& operator=(const WatchTimeStore&) = delete;

  // Adds a stretch of `seconds` of playback that ended at `endingAt` (over 0 and at most 5 s,
  // for a valid video id), split at midnight into the days it covers; writes once 10 s or more
  // are unwritten. Anything else is ignored.
  void record(std::string_view videoID, double seconds, Date endingAt);

  // Writes every record when something is unwritten; only a write that reads back equal
  // counts as done, otherwise the next flush writes again.
  void flush();

  const std::vector<WatchTimeRecord>& records() const { return records_; }
  bool storageFailed() const { return storageFailed_; }
  double unsavedSeconds() const { return unsavedSeconds_; }

 private:
  void add(std::string_view videoID, const std::string& day, double seconds);

  Platform::UserDefaults& defaults_;
  DayCalendar calendar_;
  std::vector<WatchTimeRecord> records_;
  bool storageFailed_ = false;
  double unsavedSeconds_ = 0;
};

}  // namespace Nimbrel
