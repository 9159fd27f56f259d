#include "server/base/statistics/playback_statistic.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/statistics/instance_statistics.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

namespace {

TEST(PlaybackStatistic, CountersKeepTheirNumberKind) {
  Pavona::Statistics::InstanceStatistics statistics(0);
  statistics.store("playback", Json::parse_object(R"({"totalRequests":4,"ratio":0.5})"));
  Pavona::Helpers::count_playback(statistics, "totalRequests");
  Pavona::Helpers::count_playback(statistics, "ratio");
  EXPECT_EQ(Pavona::Helpers::get_playback_statistic(statistics),
            Json::parse_object(R"({"totalRequests":5,"ratio":1.5})"));
  EXPECT_THROW(Pavona::Helpers::count_playback(statistics, "successfulRequests"), Json::MissingMember);
}

}  // namespace
