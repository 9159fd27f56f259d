// The embed page of the real server program in headless Chromium, opened as the desktop
// application opens it ("local=true&autoplay=1"): the page of a recorded video whose stream is
// media made by ffmpeg on the fake media host plays through /latest_version and /videoplayback,
// player_data holds what the application reads, and the browser reports no error under the
// server's content security policy. The screenshot is kept as an artefact.
#include "lib/json/parse.hpp"
#include "server/database/videos.hpp"
#include "server/pg/pool.hpp"
#include "tests/server/api/server_tables.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The first recorded player answer that names a video with a title and an author.
std::optional<json::object> recorded_details() {
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (exchange.request.path() != "/youtubei/v1/player" || exchange.response.status != 200) continue;
      json::value answer;
      try {
        answer = Json::parse(exchange.response.body);
      } catch (const std::exception&) {
        continue;
      }
      const json::value* details = answer.is_object() ? answer.as_object().if_contains("videoDetails") : nullptr;
      if (!details || !details->is_object()) continue;
      const json::object& d = details->as_object();
      if (d.contains("videoId") && d.contains("title") && d.contains("author") && d.contains("channelId")) return d;
    }
  }
  return std::nullopt;
}

using VideoPagesTest::make_clip;
using VideoPagesTest::make_poster;

TEST(EmbedPageInBrowser, PlaysThroughTheServer) {
  const std::optional<json::object> details = recorded_details();
  if (!details) GTEST_SKIP() << "the recordings hold no player answer with a title and an author";
  const std::string id{details->at("videoId").as_string()};

  const fs::path folder = fs::temp_directory_path() / ("embed-browser-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  TestSupport::FakeMedia media;
  TestSupport::MediaResource clip;
  clip.data = std::make_shared<const std::string>(make_clip(folder));
  clip.size = clip.data->size();
  media.add_resource("clip", std::move(clip));
  const std::string poster = make_poster(folder);
  media.add_path("/vi/*", [poster](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "image/jpeg"}}, poster};
  });

  // No companion: the stored video is all the page needs. The first line is then the
  // warning about the missing companion, and the ready line follows it.
  // Progressive streams by default, as a server whose users asked for them has. The browser
  // asks for "/favicon.ico", which the server sends home: the search page as home, because the
  // default home (a feed) has no page yet and would send it round in circles.
  StartupTest::ReadyServer ready(media.environment(), NIMBREL_ASSETS_DIR,
                                 "default_user_preferences:\n  quality: medium\n  default_home: \"Search\"\n", "");
  ASSERT_TRUE(ready.process().wait_for_output(StartupTest::kReadyPrefix)) << ready.process().out();
  for (int i = 0; i < 100; ++i) {
    const std::string out = ready.process().out();
    if (out.find('\n', out.find(StartupTest::kReadyPrefix)) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int port = StartupTest::ready_port(ready.process().out());
  ASSERT_NE(port, 0) << ready.process().out();
  ApiTest::make_tables(ready);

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
  json::object format = {{"itag", 18},
                         {"url", "https://r1---sn-fake1.googlevideo.com/videoplayback?id=clip&itag=18&mn=sn-fake1&fvip=1"},
                         {"mimeType", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""},
                         {"quality", "medium"},
                         {"width", 320},
                         {"height", 180}};
  json::object audio = {{"itag", 140},
                        {"url", "https://r1---sn-fake1.googlevideo.com/videoplayback?id=clip&itag=140&mn=sn-fake1&fvip=1"},
                        {"mimeType", "audio/mp4; codecs=\"mp4a.40.2\""},
                        {"bitrate", 64000}};
  video.info["streamingData"] = json::object{{"formats", json::array{format}}, {"adaptiveFormats", json::array{audio}}};
  video.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(ready.database().url());
    co_await Pavona::Database::Videos::insert(pool, video);
  });

  const std::string screenshot = std::string{NIMBREL_ARTEFACTS_DIR} + "/embed_page.png";
  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  fs::remove(screenshot);
  TestSupport::ChildProcess::Options options;
  options.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  const std::string url =
      "http://127.0.0.1:" + std::to_string(port) + "/embed/" + id + "?local=true&autoplay=1";
  TestSupport::ChildProcess browser({"node", NIMBREL_BROWSER_SCRIPT, url, screenshot}, options);
  const int status = browser.wait(std::chrono::seconds(150));
  fs::remove_all(folder);
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  SCOPED_TRACE(ready.process().out());
  const json::object result = json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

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
