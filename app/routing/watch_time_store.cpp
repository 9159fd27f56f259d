/*
 * Adds up playback seconds per video and day in memory and writes them in batches. record splits a
 * stretch into days, add merges each piece into its row, and unsavedSeconds_ counts what the next
 * flush must write. A failed load sets storageFailed_, which turns both record and flush into
 * no-ops.
 */
#include "app/routing/watch_time_store.hpp"

#include "app/api/record_reader.hpp"
#include "app/platform/settings_table.hpp"
#include "app/routing/video_route.hpp"

#include <glib.h>

#include <cmath>
#include <system_error>

namespace Nimbrel {

WatchTimeStore& WatchTimeStore::shared() {
  static WatchTimeStore store(Platform::UserDefaults::standard(), DayCalendar::system());
  return store;
}

WatchTimeStore::WatchTimeStore(Platform::UserDefaults& defaults, DayCalendar calendar)
    : defaults_(defaults), calendar_(std::move(calendar)) {
  const std::optional<boost::json::value> stored = Platform::read(defaults_, Platform::Settings::watchTime);
  if (!stored) return;
  try {
    records_ = decodeCheckedWatchTime(*stored);
  } catch (const VideoAPI::DecodingError& e) {
    records_.clear();
    storageFailed_ = true;
    g_warning(
        "WatchTimeStore: the stored watch time cannot be used (%s); nothing is recorded in this "
        "run and it is kept as it is",
        e.what());
  }
}

WatchTimeStore::~WatchTimeStore() { flush(); }

void WatchTimeStore::record(std::string_view videoID, double seconds, Date endingAt) {
  if (storageFailed_ || !VideoRoute::watchURL(videoID)) return;
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxStretchSeconds) return;
  Date start = endingAt - Seconds(seconds);
  // Goes from day to day: 4 s ending at 00:00:01 give 3 s to the old day and 1 s to the new one.
  // Each round needs a day end later than `start` to move on.
  while (start < endingAt) {
    const std::optional<DayCalendar::Day> day = calendar_.dayContaining(start);
    if (!day) return;
    const Date pieceEnd = std::min(endingAt, day->end);
    const double length = (pieceEnd - start).count();
    add(videoID, day->text(), length);
    unsavedSeconds_ += length;
    start = pieceEnd;
  }
  // Two stretches of 5 s reach the limit of 10, so the second call writes.
  if (unsavedSeconds_ >= kFlushAfterSeconds) flush();
}

// Keeps one row per video and day; a second row would make decodeCheckedWatchTime refuse the whole
// list at the next start.
void WatchTimeStore::add(std::string_view videoID, const std::string& day, double seconds) {
  for (WatchTimeRecord& record : records_) {
    if (record.videoID == videoID && record.day == day) {
      record.seconds += seconds;
      return;
    }
  }
  records_.push_back({std::string(videoID), day, seconds});
}

void WatchTimeStore::flush() {
  if (storageFailed_ || !(unsavedSeconds_ > 0)) return;
  const boost::json::value encoded = encodeWatchTime(records_);
  try {
    defaults_.setJson(Platform::Settings::watchTime.key, encoded);
  } catch (const std::system_error& e) {
    g_warning("WatchTimeStore: writing the watch time failed: %s", e.what());
    // unsavedSeconds_ stays as it is, so a later flush or the destructor tries again.
    return;
  }
  if (defaults_.readBack(Platform::Settings::watchTime.key) == encoded) unsavedSeconds_ = 0;
}

}  // namespace Nimbrel
