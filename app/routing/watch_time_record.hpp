#pragma once
// The played seconds of one video on one calendar day, as the watch time store keeps them.
#include <boost/json/fwd.hpp>

#include <string>
#include <vector>

namespace Nimbrel {

struct WatchTimeRecord {
  std::string videoID;
  // "yyyy-MM-dd".
  std::string day;
  double seconds = 0;

  boost::json::value toJson() const;
  // Strict about the keys "videoID", "day", "seconds" and their types; throws
  // VideoAPI::DecodingError.
  static WatchTimeRecord fromJson(const boost::json::value& value, const std::string& path = {});

  bool operator==(const WatchTimeRecord&) const = default;
};

// The records of a stored list when it is one and every record passes the checks of stored
// data: a valid video id, finite non-negative seconds, a real calendar day written exactly as
// "yyyy-MM-dd", and no video twice on one day. Throws VideoAPI::DecodingError naming the
// first fault.
std::vector<WatchTimeRecord> decodeCheckedWatchTime(const boost::json::value& value);
boost::json::value encodeWatchTime(const std::vector<WatchTimeRecord>& records);

// Whether `day` is a Gregorian date written "yyyy-MM-dd" (year 0001 to 9999).
bool isCalendarDayText(std::string_view day);

}  // namespace Nimbrel
