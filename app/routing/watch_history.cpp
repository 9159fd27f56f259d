/*
 * Keeps the watch history in memory and mirrors it to the user defaults. Each change goes through
 * publish, which swaps the list and tells the listeners, and each write goes through store, which
 * reads the value back. record publishes first and then stores, so the list on screen moves even
 * if the write fails; replaceAll stores first and publishes only on success. storageFailed_ links
 * them: reload sets it, record then stays in memory, and a successful replaceAll clears it.
 */
#include "app/routing/watch_history.hpp"

#include "app/api/record_reader.hpp"
#include "app/platform/settings_table.hpp"
#include "app/routing/link_text.hpp"
#include "app/routing/video_route.hpp"

#include <glib.h>

#include <set>
#include <system_error>

namespace Nimbrel {

WatchHistory::WatchHistory(Platform::UserDefaults& defaults, std::function<Date()> now)
    : defaults_(defaults), now_(std::move(now)) {
  reload();
}

void WatchHistory::reload() {
  std::vector<WatchEntry> loaded;
  storageFailed_ = false;
  if (const std::optional<boost::json::value> stored = Platform::read(defaults_, Platform::Settings::watchHistory)) {
    try {
      loaded = decodeWatchEntries(*stored);
    } catch (const VideoAPI::DecodingError& e) {
      storageFailed_ = true;
      g_warning(
          "WatchHistory: the stored history cannot be read (%s); it is kept as it is and not "
          "written over",
          e.what());
    }
  }
  publish(std::move(loaded));
}

void WatchHistory::record(std::string_view id, std::string_view title) {
  std::vector<WatchEntry> next;
  next.reserve(kMaxEntries);
  next.push_back({std::string(id), std::string(title), now_()});
  // The video's earlier entry is skipped, so ids stay unique. With 50 entries and a new id, the
  // new one and the first 49 remain; with a known id, none of the others is lost.
  for (const WatchEntry& entry : entries_) {
    if (next.size() == kMaxEntries) break;
    if (entry.id != id) next.push_back(entry);
  }
  publish(next);
  if (storageFailed_) return;
  if (!store(next)) g_warning("WatchHistory: the history could not be stored");
}

bool WatchHistory::replaceAll(const std::vector<WatchEntry>& entries) {
  if (!isValid(entries) || !store(entries)) return false;
  storageFailed_ = false;
  publish(entries);
  return true;
}

bool WatchHistory::isValid(const std::vector<WatchEntry>& entries) {
  if (entries.size() > kMaxEntries) return false;
  // Holds views of the ids in `entries`, which outlives the set.
  std::set<std::string_view> ids;
  for (const WatchEntry& entry : entries)
    if (!ids.insert(entry.id).second) return false;
  for (const WatchEntry& entry : entries)
    if (!VideoRoute::watchURL(entry.id) || LinkText::trimmed(entry.title).empty()) return false;
  return true;
}

void WatchHistory::publish(std::vector<WatchEntry> entries) {
  // Assigned before the signal, so listeners that call entries() see the new list.
  entries_ = std::move(entries);
  entriesChanged.emit();
}

bool WatchHistory::store(const std::vector<WatchEntry>& entries) {
  const boost::json::value encoded = encodeWatchEntries(entries);
  try {
    defaults_.setJson(Platform::Settings::watchHistory.key, encoded);
  } catch (const std::system_error& e) {
    g_warning("WatchHistory: writing the history failed: %s", e.what());
    return false;
  }
  return defaults_.readBack(Platform::Settings::watchHistory.key) == encoded;
}

}  // namespace Nimbrel
