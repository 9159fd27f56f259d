#include "server/base/statistics/instance_statistics.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

namespace {

using Pavona::Statistics::InstanceStatistics;

const std::string kInitial = R"j({"version":"2.0",)j"
                             R"j("software":{"name":"pavona","version":"","branch":""},)j"
                             R"j("openRegistrations":true,)j"
                             R"j("usage":{"users":{"total":0,"activeHalfyear":0,"activeMonth":0}},)j"
                             R"j("metadata":{"updatedAt":1767225600,"lastChannelRefreshedAt":0},)j"
                             R"j("playback":{}})j";

TEST(InstanceStatistics, InitialDocumentHasTheSixMembersInOrder) {
  EXPECT_EQ(InstanceStatistics(1767225600).to_json(), kInitial);
}

TEST(InstanceStatistics, StoresKeepTheMemberOrder) {
  InstanceStatistics statistics(1767225600);
  statistics.store_software({"pavona", "2026.01.01-0123abcd", "(HEAD detached at 0123abcd)"});
  statistics.store("openRegistrations", false);
  boost::json::object playback;
  playback["totalRequests"] = 3;
  statistics.store("playback", std::move(playback));

  EXPECT_EQ(statistics.to_json(), R"j({"version":"2.0",)j"
                                  R"j("software":{"name":"pavona","version":"2026.01.01-0123abcd",)j"
                                  R"j("branch":"(HEAD detached at 0123abcd)"},)j"
                                  R"j("openRegistrations":false,)j"
                                  R"j("usage":{"users":{"total":0,"activeHalfyear":0,"activeMonth":0}},)j"
                                  R"j("metadata":{"updatedAt":1767225600,"lastChannelRefreshedAt":0},)j"
                                  R"j("playback":{"totalRequests":3}})j");

  statistics.store("extra", 1);
  EXPECT_TRUE(statistics.to_json().ends_with(R"j("playback":{"totalRequests":3},"extra":1})j"));
}

}  // namespace
