// The watch and embed pages of the real server program in headless Chromium when what they load
// fails: the fake media host has no stream of the stored video, and the platform (answered by
// the fake media host for its web host) fails the comments with 500 until the test lets them
// through. The player says so in its box on both pages, without its spinner; the comments
// section says so with a button, which loads them once the platform answers. The texts are the
// page's translations, and in German the player's own control texts are video.js's German. The
// screenshots are kept as artefacts.
#include "tests/server/pages/watch/recorded_comments.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/solid_picture.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::string kId = "failingVid1";
const std::string kTwoSourcesId = "failingVid2";

// The clip with a second progressive format: the player lists two <source> children, and the
// media element tries each and raises no error of its own.
Pavona::Video two_sources_video() {
  Pavona::Video video = VideoPagesTest::clip_video(kTwoSourcesId);
  json::array& formats = video.info.at("streamingData").as_object().at("formats").as_array();
  json::object second = formats.front().as_object();
  second["itag"] = 22;
  second["quality"] = "hd720";
  second["url"] = "https://r1---sn-fake1.googlevideo.com/videoplayback?id=clip&itag=22&mn=sn-fake1&fvip=1";
  formats.push_back(second);
  return video;
}

// The text of `key` in the shipped table of `locale`.
std::string shipped(const std::string& locale, const std::string& key) {
  const json::value table =
      json::parse(VideoPagesTest::read_file(fs::path(NIMBREL_SHIPPED_LOCALES) / (locale + ".json")));
  return std::string(table.at(key).as_string());
}

std::string english(const std::string& key) { return shipped("en-US", key); }

// video.js's own German text of `key`.
std::string player_german(const std::string& key) {
  const json::value table =
      json::parse(VideoPagesTest::read_file(fs::path(NIMBREL_NODE_MODULES) / "video.js/dist/lang/de.json"));
  return std::string(table.at(key).as_string());
}

// The texts of `spoken` that the English page's player says too: the ones left in English. A text
// without a letter (a number, a share) is every language's.
std::vector<std::string> english_among(const json::value& spoken, const json::value& english) {
  std::set<std::string> said;
  for (const json::value& text : english.as_array()) said.emplace(text.as_string());
  std::vector<std::string> found;
  for (const json::value& value : spoken.as_array()) {
    const std::string text(value.as_string());
    const bool letters = std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
    if (letters && said.contains(text)) found.push_back(text);
  }
  return found;
}

TEST(FailuresInBrowser, ThePlayerAndTheCommentsSaySoAndTheCommentsTryAgain) {
  const std::vector<VideoPagesTest::RecordedComments> pages = VideoPagesTest::recorded_comment_pages();
  if (pages.empty()) GTEST_SKIP() << "the recordings hold no page of comments";
  const VideoPagesTest::RecordedComments* comments = &pages.front();

  const fs::path folder = fs::temp_directory_path() / ("failures-browser-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path let_through = folder / "comments-answer";

  // No resource "clip": every stream of the video is answered 404. The pictures come.
  TestSupport::FakeMedia media;
  const auto picture = [png = TestSupport::solid_png(320, 180, 0x4a7bbd)](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "image/png"}}, png};
  };
  media.add_path("/vi/*", picture);
  for (const std::string& path : comments->avatars) media.add_path(path, picture);
  media.add_host("www.youtube.com");
  media.add_path("/youtubei/v1/next", [&let_through, body = comments->body](const TestSupport::FakeMedia::Request&) {
    if (!fs::exists(let_through)) return TestSupport::FakeMedia::Answer{500, {}, "<html>Error 500</html>"};
    return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "application/json; charset=UTF-8"}}, body};
  });

  StartupTest::ReadyServer ready(media.environment(), NIMBREL_ASSETS_DIR, VideoPagesTest::kServerConfig, "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();
  VideoPagesTest::store_video(ready, VideoPagesTest::clip_video(kId));
  VideoPagesTest::store_video(ready, two_sources_video());

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::optional<json::object> reported = VideoPagesTest::run_driver(
      NIMBREL_FAILURES_BROWSER_SCRIPT,
      {"http://127.0.0.1:" + std::to_string(port), kId, let_through.string(), NIMBREL_ARTEFACTS_DIR, kTwoSourcesId},
      NIMBREL_NODE_MODULES, ready);
  fs::remove_all(folder);
  ASSERT_TRUE(reported);
  const json::object& result = *reported;
  SCOPED_TRACE(ready.process().out());
  SCOPED_TRACE(json::serialize(result));

  const std::string player_text = english("player_error_sources_failed");
  for (const char* page : {"watch", "embed", "twoSources", "dash"}) {
    EXPECT_EQ(result.at(page).at("message").as_string(), player_text) << page;
    EXPECT_FALSE(result.at(page).at("spinner").as_bool()) << page;
  }
  // The default mode's manifest comes before the progressive sources, and its failure stays.
  EXPECT_EQ(result.at("dashSources").at(0).as_string(), "application/dash+xml");
  EXPECT_GT(result.at("dashSources").as_array().size(), 1u);
  const json::value& later = result.at("dash").at("later");
  EXPECT_TRUE(later.at("error").as_bool());
  EXPECT_FALSE(later.at("spinner").as_bool());
  EXPECT_TRUE(later.at("shown").as_bool());
  EXPECT_EQ(result.at("german").at("message").as_string(), shipped("de", "player_error_sources_failed"));
  EXPECT_FALSE(result.at("german").at("spinner").as_bool());
  const json::value& controls = result.at("german").at("controls");
  EXPECT_EQ(controls.at("play").as_string(), player_german("Play"));
  EXPECT_EQ(controls.at("mute").as_string(), player_german("Mute"));
  EXPECT_EQ(controls.at("fullscreen").as_string(), player_german("Fullscreen"));
  // Nothing the player tells a screen reader stays in English on a German or a Japanese page.
  const json::value& in_english = result.at("embed").at("spoken");
  EXPECT_GT(in_english.as_array().size(), 20u);
  EXPECT_EQ(english_among(result.at("german").at("spoken"), in_english), std::vector<std::string>{});
  EXPECT_EQ(result.at("japanese").at("message").as_string(), shipped("ja", "player_error_sources_failed"));
  EXPECT_EQ(english_among(result.at("japanese").at("spoken"), in_english), std::vector<std::string>{});
  EXPECT_EQ(result.at("commentsFailure").at("message").as_string(), english("comments_error_loading"));
  EXPECT_EQ(result.at("commentsFailure").at("button").as_string(), english("comments_error_retry"));
  EXPECT_NE(std::string(result.at("comments").as_string()).find(comments->author), std::string::npos);
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
}

}  // namespace
