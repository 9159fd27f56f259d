#pragma once
// The videos of the platform recordings, found from the recorded requests themselves: every
// video id that a player answer was recorded for, with the answer the fake companion serves
// for it and the next-page answer recorded for it, when there is one.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include "lib/json/lookup.hpp"

#include <cstdint>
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
  // Whether a reel answer without any player response was recorded for it: the platform said
  // nothing about any video.
  bool empty_answer = false;
};

// Test output names the case and the video, not the bytes.
void PrintTo(const RecordedVideo& video, std::ostream* out);

// Sorted by case name and video id.
std::vector<RecordedVideo> recorded_videos();

// Every value of members named `key`, anywhere in `v`, in document order.
std::vector<const boost::json::value*> find_all(const boost::json::value& v, std::string_view key);

// The first recorded video that has both a playable player answer and a next-page answer;
// "" when the recordings hold none.
std::string playable_video_id();

// The recorded videos, or one empty entry, for which a test says that there are none.
std::vector<RecordedVideo> recorded_videos_or_none();
// A test name made of the case and the video ("None" for the empty entry).
std::string case_label(const testing::TestParamInfo<RecordedVideo>& info);

// The text at `path`, "" when absent or no text.
std::string text_at(const boost::json::value& v, Json::Path path);
// The number the digits of `text` make, 0 without digits.
std::int64_t digits(std::string_view text);
// The reason a refusing player answer gives: the error screen's subreason, else the plain reason.
std::string refusal_of(const boost::json::value& player);
// The recorded views: the next page's counter when it shows one, else the player's.
std::int64_t recorded_views(const boost::json::value& player, const boost::json::value& next);

// Whether a recorded player answer offers audio-only streams: adaptive formats of an audio type.
bool has_audio_streams(const boost::json::value& player);
// Whether it shows the video live now or still to come.
bool live_or_upcoming(const boost::json::value& player);
// Whether the watch page of a playable video sends the visitor elsewhere before showing it: a
// video without audio-only streams, neither live nor to come, has no DASH manifest (the
// default quality) to play.
bool watch_page_redirects(const boost::json::value& player);

}  // namespace VideosTest
