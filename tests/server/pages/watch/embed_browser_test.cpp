// The embed page of the real server program in headless Chromium, opened as the desktop
// application opens it ("local=true&autoplay=1"): the page of a recorded video whose stream is
// media made by ffmpeg on the fake media host plays through /latest_version and /videoplayback,
// player_data holds what the application reads, and the browser reports no error under the
// server's content security policy. The screenshot is kept as an artefact.
#include "lib/json/parse.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

TEST(EmbedPageInBrowser, PlaysThroughTheServer) {
  const std::optional<json::object> details = VideoPagesTest::recorded_details();
  if (!details) GTEST_SKIP() << "the recordings hold no player answer with a title and an author";
  const std::string id{details->at("videoId").as_string()};

  const fs::path folder = fs::temp_directory_path() / ("embed-browser-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  TestSupport::FakeMedia media;
  VideoPagesTest::serve_clip_and_poster(media, folder);

  // No companion: the stored video is all the page needs.
  StartupTest::ReadyServer ready(media.environment(), NIMBREL_ASSETS_DIR, VideoPagesTest::kServerConfig, "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();

  Pavona::Video video;
  video.id = id;
  video.info = {{"version", 3},
                {"title", details->at("title")},
                {"author", details->at("author")},
                {"ucid", details->at("channelId")},
                {"views", 1234},
                {"lengthSeconds", 4},
                {"shortDescription", "A <b>description</b>"},
                {"videoType", "Video"}};
  video.info["streamingData"] = VideoPagesTest::clip_streams();
  video.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  VideoPagesTest::store_video(ready, video);

  const std::string screenshot = std::string{NIMBREL_ARTEFACTS_DIR} + "/embed_page.png";
  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  fs::remove(screenshot);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/embed/" + id + "?local=true&autoplay=1";
  const std::optional<json::object> reported =
      VideoPagesTest::run_driver(NIMBREL_BROWSER_SCRIPT, {url, screenshot}, NIMBREL_NODE_MODULES, ready);
  fs::remove_all(folder);
  ASSERT_TRUE(reported);
  const json::object& result = *reported;
  SCOPED_TRACE(ready.process().out());
  SCOPED_TRACE(json::serialize(result));

  VideoPagesTest::expect_clean_report(result);
  const json::object& play = result.at("play").as_object();
  VideoPagesTest::expect_played(play);
  EXPECT_EQ(play.at("title").as_string(), std::string{details->at("title").as_string()} + " - Pavona");

  // The application's reading of player_data.
  const json::object data = json::parse(result.at("playerData").as_string()).as_object();
  EXPECT_EQ(data.at("videoId").as_string(), id);
  EXPECT_EQ(data.at("title").as_string(), details->at("title").as_string());
  EXPECT_EQ(data.at("author").as_string(), details->at("author").as_string());
  EXPECT_EQ(data.at("authorId").as_string(), details->at("channelId").as_string());
  EXPECT_EQ(data.at("rawDescription").as_string(), "A <b>description</b>");
  EXPECT_EQ(data.at("viewCount").as_int64(), 1234);
  EXPECT_EQ(data.at("lengthSeconds").as_int64(), 4);

  // The stream went the server's way: the redirect, then the relay to the media host.
  bool latest = false;
  bool relayed = false;
  for (const json::value& request : result.at("requests").as_array()) {
    const std::string target{request.as_string()};
    latest = latest || target.starts_with("/latest_version?id=" + id + "&itag=18&local=true");
    relayed = relayed || target.starts_with("/videoplayback?");
  }
  EXPECT_TRUE(latest);
  EXPECT_TRUE(relayed);
  EXPECT_GT(media.count("/videoplayback"), 0u);
  EXPECT_GT(fs::file_size(screenshot), 0u);
}

}  // namespace
