/*
 * Converts watch entries to and from JSON, singly and as lists, and derives an entry's watch page
 * from its id. Dates travel as seconds since the reference date, and both list functions go
 * through the single-entry ones, so the format of an entry is set in one place.
 */
#include "app/routing/watch_entry.hpp"

#include "app/api/record_reader.hpp"
#include "app/routing/video_route.hpp"

#include <boost/json/value.hpp>

#include <cmath>

namespace Nimbrel {

namespace {

// About 3,000 years either side of 2001: far beyond any real entry, and well inside what the
// clocks and the date formatting can represent.
constexpr double kMaxStoredSeconds = 1e11;

}  // namespace

std::optional<Platform::Url> WatchEntry::url() const { return VideoRoute::watchURL(id); }

boost::json::value WatchEntry::toJson() const {
  return boost::json::object{{"id", id}, {"title", title}, {"watchedAt", secondsSinceReferenceDate(watchedAt)}};
}

WatchEntry WatchEntry::fromJson(const boost::json::value& value, const std::string& path) {
  const VideoAPI::RecordReader read(value, path);
  WatchEntry entry;
  entry.id = read.text("id");
  entry.title = read.text("title");
  const double seconds = read.number("watchedAt");
  // NaN needs the isfinite test, since comparing it with the limit is false and would let it
  // through. The limit is checked before dateSinceReferenceDate, so no date is built from an
  // out-of-range number.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxStoredSeconds)
    throw VideoAPI::DecodingError(path + ".watchedAt: not a date the history can hold");
  entry.watchedAt = dateSinceReferenceDate(seconds);
  return entry;
}

std::vector<WatchEntry> decodeWatchEntries(const boost::json::value& value) {
  return VideoAPI::RecordReader::readList<WatchEntry>(value, "", WatchEntry::fromJson);
}

boost::json::value encodeWatchEntries(const std::vector<WatchEntry>& entries) {
  boost::json::array list;
  list.reserve(entries.size());
  for (const WatchEntry& entry : entries) list.push_back(entry.toJson());
  return list;
}

}  // namespace Nimbrel
