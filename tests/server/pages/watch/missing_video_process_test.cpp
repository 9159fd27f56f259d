// A video id the platform knows no video by, asked of the server program in front of the fake
// platform: the watch page, the embed page and GET /api/v1/videos/:id say that the video does
// not exist, in the visitor's language, and not that the platform failed. The ids are those the
// recordings hold only an empty player answer for.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace json = boost::json;

const json::value* member(const json::value& v, std::string_view name) {
  return v.is_object() ? v.get_object().if_contains(name) : nullptr;
}

// The recorded video ids whose only player answer says nothing about any video.
std::vector<std::string> unknown_video_ids() {
  std::vector<std::string> ids;
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos())
    if (!video.player && video.empty_answer) ids.push_back(video.video_id);
  return ids;
}

struct Asked {
  std::string name;
  std::string target;  // "{id}" stands for the video id
  bool json_answer;
};

struct Said {
  std::string locale;
  std::string text;
  std::string platform_failed;  // what the visitor read before: the platform's failure
};

class UnknownVideo : public TestSupport::ServerInFrontSuite,
                     public testing::WithParamInterface<std::tuple<Asked, Said>> {};

TEST_P(UnknownVideo, SaysTheVideoDoesNotExistInTheVisitorsLanguage) {
  const std::vector<std::string> ids = unknown_video_ids();
  if (ids.empty()) GTEST_SKIP() << "no recording holds an empty player answer";
  const auto& [asked, said] = GetParam();
  for (const std::string& id : ids) {
    std::string target = asked.target;
    target.replace(target.find("{id}"), 4, id);
    target += (target.find('?') == std::string::npos ? "?hl=" : "&hl=") + said.locale;
    // Twice: the second answer comes from what the first one left behind.
    for (int round = 0; round < 2; ++round) {
      const HttpTest::Reply reply = server->ask("GET", target);
      SCOPED_TRACE(target + " round " + std::to_string(round));
      EXPECT_EQ(reply.status, 404) << reply.body.substr(0, 2000);
      EXPECT_EQ(reply.body.find(said.platform_failed), std::string::npos) << reply.body.substr(0, 2000);
      if (asked.json_answer) {
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        const json::value error = json::parse(reply.body);
        EXPECT_EQ(VideosTest::text_at(error, {"error"}), said.text) << reply.body;
        EXPECT_FALSE(member(error, "errorBacktrace"));
      } else {
        EXPECT_NE(reply.body.find(said.text), std::string::npos) << reply.body.substr(0, 2000);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, UnknownVideo,
    testing::Combine(testing::Values(Asked{"watch", "/watch?v={id}", false}, Asked{"embed", "/embed/{id}", false},
                                     Asked{"api", "/api/v1/videos/{id}", true}),
                     testing::Values(Said{"en-US", "This video does not exist.", "answered with an error"},
                                     Said{"de", "Dieses Video existiert nicht.", "mit einem Fehler geantwortet"})),
    [](const testing::TestParamInfo<UnknownVideo::ParamType>& info) {
      std::string locale = std::get<1>(info.param).locale;
      std::erase(locale, '-');
      return std::get<0>(info.param).name + "_" + locale;
    });

}  // namespace
