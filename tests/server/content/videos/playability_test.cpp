/*
 * Checks how playability_of sorts a parsed player answer: go on with the video, go on while
 * keeping the reason, or stop with a short document that holds a version and a reason. A table of
 * answers covers these outcomes with no statistics passed. Two separate tests cover refusals that
 * give no reason and answers that are not about the requested video; the latter passes statistics,
 * because such answers are also counted there.
 */
#include "server/content/videos/video_document.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/base/statistics/playback_statistic.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace {

namespace Parser = Pavona::Videos::Parser;

struct Case {
  std::string name;
  std::string player;
  std::string short_reason;  // "" when the video goes on
  std::string kept_reason;   // "" when none is kept
};

class PlayerPlayability : public testing::TestWithParam<Case> {};

TEST_P(PlayerPlayability, DecidesFromTheStatus) {
  const Parser::Playability got = Parser::playability_of("vid00000000", Json::parse_object(GetParam().player), nullptr);
  if (GetParam().short_reason.empty()) {
    EXPECT_FALSE(got.short_document);
  } else {
    // Must stop here on failure, since the comparison below dereferences the document. The
    // expected reason is pasted into JSON text unescaped, so a case's reason may hold no quote or
    // backslash.
    ASSERT_TRUE(got.short_document);
    EXPECT_EQ(*got.short_document,
              Json::parse_object(R"({"version":3,"reason":")" + GetParam().short_reason + R"("})"));
  }
  EXPECT_EQ(got.reason.value_or(""), GetParam().kept_reason);
}

// The subreason's runs are joined and win over the plain reason, so "unused" never shows.
// LOGIN_REQUIRED stops the video without videoDetails but only leaves a kept reason with them,
// while LIVE_STREAM_OFFLINE goes on even without them.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PlayerPlayability,
    testing::Values(
        Case{"ok", R"({"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"vid00000000"}})", "", ""},
        Case{"subreason_runs",
             R"({"playabilityStatus":{"status":"ERROR","reason":"unused","errorScreen":{"playerErrorMessageRenderer":
                 {"subreason":{"runs":[{"text":"This video has been "},{"text":"removed"}]}}}}})",
             "This video has been removed", ""},
        Case{"reason", R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"Video unavailable"}})",
             "Video unavailable", ""},
        Case{"login_without_details", R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Private video"}})",
             "Private video", ""},
        Case{"login_with_details",
             R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in to confirm your age"},
                 "videoDetails":{"videoId":"vid00000000"}})",
             "", "Sign in to confirm your age"},
        Case{"offline_live",
             R"({"playabilityStatus":{"status":"LIVE_STREAM_OFFLINE","reason":"Premieres in 2 hours"}})", "",
             "Premieres in 2 hours"},
        Case{"no_status", R"({"playabilityStatus":{"reason":"Gone"}})", "Gone", ""},
        Case{"nothing_about_any_video", "{}", "This video does not exist.", ""},
        Case{"nothing_but_context", R"({"responseContext":{"visitorData":"x"}})", "This video does not exist.", ""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Having videoDetails but no playabilityStatus throws, whereas the table's "{}" and context-only
// answers give "This video does not exist."
TEST(PlayerPlayabilityOf, ARefusalWithoutReasonIsAKeyError) {
  EXPECT_THROW(
      Parser::playability_of("vid00000000", Json::parse_object(R"({"playabilityStatus":{"status":"ERROR"}})"), nullptr),
      Json::MissingMember);
  EXPECT_THROW(
      Parser::playability_of("vid00000000", Json::parse_object(R"({"videoDetails":{"videoId":"x"}})"), nullptr),
      Json::MissingMember);
}

// One answer names another video and the other has no videoDetails at all; both must end in the
// same short document.
TEST(PlayerPlayabilityOf, AnAnswerForAnotherVideoCountsAPlaybackRequest) {
  Pavona::Statistics::InstanceStatistics statistics(0);
  statistics.store("playback", boost::json::object());
  const std::vector<std::string> answers = {
      R"({"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"other000000"}})",
      R"({"playabilityStatus":{"status":"OK"}})"};
  for (const std::string& answer : answers) {
    const Parser::Playability got = Parser::playability_of("vid00000000", Json::parse_object(answer), &statistics);
    ASSERT_TRUE(got.short_document);
    const std::string reason(got.short_document->at("reason").as_string());
    // The page about the blocking is a stand-in and is not linked.
    EXPECT_EQ(reason,
              "Can't load the video on this Pavona instance. YouTube is currently trying to block Pavona instances.");
  }
  // Both answers went into the same statistics object: two requests, none successful, so the ratio
  // is 0.0.
  EXPECT_EQ(Pavona::Helpers::get_playback_statistic(statistics),
            Json::parse_object(R"({"totalRequests":2,"successfulRequests":0,"ratio":0.0})"));
}

}  // namespace
