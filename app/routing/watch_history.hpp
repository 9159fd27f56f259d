#pragma once
// The list of recently watched videos, newest first, at most 50 entries, kept in the user
// defaults under "recentlyWatchedVideos" as a JSON list of entries. Confined to the main
// thread.
//
// A stored value that cannot be read is reported (storageFailed(), and a warning in the log)
// and loads as an empty history; it is never overwritten by record(), only by an explicit
// replaceAll() (an import), so that nothing is lost silently.
#include "app/platform/user_defaults.hpp"
#include "app/routing/date.hpp"
#include "app/routing/watch_entry.hpp"

#include <sigc++/signal.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace Nimbrel {

class WatchHistory {
 public:
  static constexpr std::size_t kMaxEntries = 50;

  // Loads the history from `defaults`; `now` dates new entries.
  explicit WatchHistory(Platform::UserDefaults& defaults, std::function<Date()> now = currentDate);

  const std::vector<WatchEntry>& entries() const { return entries_; }
  // Whether the stored value could not be read at the last load.
  bool storageFailed() const { return storageFailed_; }

  // After every change of entries().
  sigc::signal<void()> entriesChanged;

  // Moves the video to the front with this title and the current date (adding it when it is
  // new), keeps the first 50 and stores the list. Never fails: a write that fails or does not
  // read back is reported in the log.
  void record(std::string_view id, std::string_view title);

  // Reads the stored list again, as it is (neither checked nor trimmed); an empty list when
  // nothing is stored or the value cannot be read.
  void reload();

  // Replaces the history with `entries`, in their order and with their dates, when the list is
  // valid and it reads back equal from the user defaults after being stored; false (and the
  // history unchanged) otherwise.
  bool replaceAll(const std::vector<WatchEntry>& entries);

  // At most 50 entries, no id twice, every id a valid video id and every title something other
  // than white space.
  static bool isValid(const std::vector<WatchEntry>& entries);

 private:
  void publish(std::vector<WatchEntry> entries);
  // Stores `entries`; whether the value read back from the file equals what was written.
  bool store(const std::vector<WatchEntry>& entries);

  Platform::UserDefaults& defaults_;
  std::function<Date()> now_;
  std::vector<WatchEntry> entries_;
  bool storageFailed_ = false;
};

}  // namespace Nimbrel
