#pragma once
// The videos of the platform recordings, found from the recorded requests themselves: every
// video id that a player answer was recorded for, with the answer the fake companion serves
// for it and the next-page answer recorded for it, when there is one.
#include <boost/json/object.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace VideosTest {

struct RecordedVideo {
  std::string case_name;
  std::string video_id;
  // The most complete player answer (playable first, then any with a playability status,
  // then partial ones; the earlier recording wins a tie); nothing when none was recorded.
  std::optional<boost::json::object> player;
  // The next-page answer of a request naming the video alone (no playlist).
  std::optional<boost::json::object> next;
};

// Test output names the case and the video, not the bytes.
void PrintTo(const RecordedVideo& video, std::ostream* out);

// Sorted by case name and video id.
std::vector<RecordedVideo> recorded_videos();

// Every value of members named `key`, anywhere in `v`, in document order.
std::vector<const boost::json::value*> find_all(const boost::json::value& v, std::string_view key);

}  // namespace VideosTest
