// The watch page of the real server program in headless Chromium: a stored video whose stream is
// media made by ffmpeg on the fake media host plays through /latest_version and /videoplayback;
// the audio-mode link opens the same video in audio mode, which plays too; a browser without
// scripts follows the comments link to the page made with the comments on the server (a
// recorded page of comments, served by the fake platform for the video's first comment page);
// and the browser reports no error under the server's content security policy. The screenshots
// are kept as artefacts.
#include "tests/server/pages/watch/recorded_comments.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::string kId = "watchClip01";

TEST(WatchPageInBrowser, PlaysSwitchesModeAndShowsServerComments) {
  const std::vector<VideoPagesTest::RecordedComments> pages = VideoPagesTest::recorded_comment_pages();
  if (pages.empty()) GTEST_SKIP() << "the recordings hold no page of comments";
  const VideoPagesTest::RecordedComments* comments = &pages.front();

  const fs::path folder = fs::temp_directory_path() / ("watch-browser-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  VideoPagesTest::write_comments_answer(folder / "cases", kId, comments->body);
  TestSupport::FakePlatform::Options platform_options;
  platform_options.case_folders = {folder / "cases"};
  TestSupport::FakePlatform platform(platform_options);

  TestSupport::FakeMedia media;
  VideoPagesTest::serve_clip_and_poster(media, folder, comments->avatars);

  StartupTest::ReadyServer ready(VideoPagesTest::media_and_platform(media, platform), NIMBREL_ASSETS_DIR,
                                 VideoPagesTest::kServerConfig, "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();
  VideoPagesTest::store_video(ready, VideoPagesTest::clip_video(kId));

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/watch?v=" + kId + "&local=true&autoplay=1";
  const std::optional<json::object> reported = VideoPagesTest::run_driver(
      NIMBREL_WATCH_BROWSER_SCRIPT, {url, NIMBREL_ARTEFACTS_DIR}, NIMBREL_NODE_MODULES, ready);
  fs::remove_all(folder);
  ASSERT_TRUE(reported);
  const json::object& result = *reported;
  SCOPED_TRACE(ready.process().out());
  SCOPED_TRACE(json::serialize(result));

  VideoPagesTest::expect_clean_report(result);
  const json::object& play = result.at("play").as_object();
  VideoPagesTest::expect_played(play);
  EXPECT_EQ(play.at("title").as_string(), "A clip to watch - Pavona");
  bool latest = false;
  bool relayed = false;
  for (const json::value& request : result.at("requests").as_array()) {
    const std::string target{request.as_string()};
    latest = latest || target.starts_with("/latest_version?id=" + kId + "&itag=18&local=true");
    relayed = relayed || target.starts_with("/videoplayback?");
  }
  EXPECT_TRUE(latest);
  EXPECT_TRUE(relayed);

  // The mode link leads to the audio mode of the same video, which plays too.
  const std::string listen_url{result.at("listenUrl").as_string()};
  EXPECT_NE(listen_url.find("?v=" + kId), std::string::npos) << listen_url;
  EXPECT_TRUE(listen_url.ends_with("&listen=1")) << listen_url;
  EXPECT_GT(result.at("listenPlay").at("currentTime").to_number<double>(), 1.0);

  // Without scripts, the comments come with the page.
  EXPECT_EQ(result.at("noscriptHref").as_string(), "/watch?v=" + kId + "&local=true&autoplay=1&nojs=1");
  const std::string server_comments{result.at("noscriptComments").as_string()};
  EXPECT_NE(server_comments.find(comments->author), std::string::npos) << server_comments.substr(0, 2000);
  EXPECT_GT(fs::file_size(fs::path(NIMBREL_ARTEFACTS_DIR) / "watch_page.png"), 0u);
}

}  // namespace
