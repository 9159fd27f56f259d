/*
 * Pins down the rule by which a stored video is handed out again or has to be fetched anew. Each
 * row gives a stored document, its age and two refresh flags, and the one parameterised test
 * compares the answer of is_reusable with the expected one. The current time is passed in as the
 * storing time plus the age, so the rows don't depend on the real clock.
 */
#include "server/content/videos/video_cache.hpp"

#include "lib/json/parse.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;
using Pavona::Video;

// Noon UTC; kPremiere's published time is written out to match it, so the two have to change
// together.
const Pavona::Time kStored = sys_days(2026y / January / 20) + hours(12);

struct Case {
  std::string name;
  std::string info;
  seconds age;
  bool refresh;
  bool force_refresh;
  bool want;
};

class VideoReuse : public testing::TestWithParam<Case> {};

TEST_P(VideoReuse, DecidesWhetherAStoredVideoIsHandedOutAgain) {
  const Video video{"vid00000000", Json::parse_object(GetParam().info), kStored};
  EXPECT_EQ(Pavona::Videos::is_reusable(video, GetParam().refresh, GetParam().force_refresh, kStored + GetParam().age),
            GetParam().want);
}

const std::string kCurrent = R"({"videoType":"Video","version":3})";
// Premieres one hour after it was stored.
const std::string kPremiere = R"({"videoType":"Scheduled","published":"2026-01-20T13:00:00Z","version":3})";

// With refresh set, 600 seconds is the last age that still passes and 601 fails. A premiere at
// 13:00:00 is stale at 3601 seconds, one second after it began, even without refresh.
INSTANTIATE_TEST_SUITE_P(Rows, VideoReuse,
                         testing::Values(Case{"age_599", kCurrent, seconds(599), true, false, true},
                                         Case{"age_600", kCurrent, seconds(600), true, false, true},
                                         Case{"age_601", kCurrent, seconds(601), true, false, false},
                                         Case{"version_2", R"({"videoType":"Video","version":2})", seconds(1), true,
                                              false, false},
                                         Case{"no_version", R"({"videoType":"Video"})", seconds(1), true, false, false},
                                         Case{"premiere_ahead", kPremiere, seconds(60), true, false, true},
                                         Case{"premiere_begun", kPremiere, seconds(3601), false, false, false},
                                         Case{"no_refresh_old", kCurrent, hours(24 * 365), false, false, true},
                                         Case{"forced", kCurrent, seconds(0), true, true, false},
                                         Case{"forced_without_refresh", kCurrent, seconds(0), false, true, false}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
