// A <video> in headless Chromium that plays and seeks through /videoplayback, in front of the
// fake media host serving a clip that ffmpeg makes for the test: VP9 and Opus in MP4, ten
// seconds with a key frame every second, noise to make it about 15 MB (more than one upstream
// chunk), and its index at the end, so the browser must ask for ranges to play and to seek.
#include "server/web/media/video_playback.hpp"

#include "tests/server/web/media/playback_fixture.hpp"
#include "tests/support/browser_driver.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <boost/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace PlaybackTest {
namespace {

constexpr double kSeekTarget = 6.0;

std::string make_clip() {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("playback-clip-" + std::to_string(::getpid()) + ".mp4");
  TestSupport::ChildProcess ffmpeg({"ffmpeg",
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-y",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc2=duration=10:size=640x360:rate=25,noise=alls=60:allf=t+u",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=440:duration=10",
                                    "-c:v",
                                    "libvpx-vp9",
                                    "-b:v",
                                    "12M",
                                    "-minrate",
                                    "12M",
                                    "-maxrate",
                                    "12M",
                                    "-deadline",
                                    "realtime",
                                    "-cpu-used",
                                    "8",
                                    "-g",
                                    "25",
                                    "-c:a",
                                    "libopus",
                                    file.string()});
  const int status = ffmpeg.wait(std::chrono::seconds(60));
  if (status != 0) throw std::runtime_error("ffmpeg failed: " + ffmpeg.err());
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return bytes;
}

class VideoInBrowserTest : public PlaybackFixture {};

TEST_F(VideoInBrowserTest, PlaysAndSeeksThroughThePlaybackProxy) {
  auto clip = std::make_shared<const std::string>(make_clip());
  TestSupport::MediaResource resource;
  resource.data = clip;
  media_.add_resource("clip", resource);
  const std::string source = "/videoplayback?id=clip&itag=398&host=" + media_host();
  server_.get("/player", [source](Pavona::Http::Context&) -> Task<std::string> {
    co_return "<!DOCTYPE html><html><body><video preload=\"auto\" src=\"" + source + "\"></video></body></html>";
  });

  std::unique_ptr<TestSupport::ChildProcess> browser;
  int status = TestSupport::ChildProcess::kStillRunning;
  server_.listen();
  listening_ = true;
  TestSupport::run([&]() -> Task<void> {
    const std::string page = "http://127.0.0.1:" + std::to_string(server_.port()) + "/player";
    std::vector<std::string> argv = {"node", NIMBREL_VIDEO_SCRIPT, page, std::to_string(kSeekTarget)};
    status = co_await TestSupport::run_browser_driver(std::move(argv), NIMBREL_NODE_MODULES, std::chrono::seconds(90),
                                                      browser);
  });

  ASSERT_EQ(status, 0) << browser->err() << browser->out();
  const auto result = boost::json::parse(browser->out()).as_object();
  SCOPED_TRACE(browser->out());
  ASSERT_FALSE(result.contains("error"));
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_NEAR(result.at("duration").to_number<double>(), 10.0, 0.2);
  EXPECT_GT(result.at("beforeSeek").to_number<double>(), 0.5);
  const double seeked_at = result.at("seekedAt").to_number<double>();
  EXPECT_NEAR(seeked_at, kSeekTarget, 0.5);
  // Playing went on after the seek: the position moved past where the seek landed.
  EXPECT_GT(result.at("afterSeek").to_number<double>(), seeked_at + 0.4);

  // Every upstream request went to the media host through the proxy, and the browser's own
  // ranges (the index at the end, the seek) became ranged upstream requests.
  bool later_range = false;
  for (const auto& r : media_.requests()) {
    EXPECT_EQ(r.path, "/videoplayback");
    EXPECT_EQ(r.host, media_host());
    const std::string range = r.header("Range").value_or("");
    if (r.method == "GET" && !range.starts_with("bytes=0-")) later_range = true;
  }
  EXPECT_TRUE(later_range);
}

}  // namespace
}  // namespace PlaybackTest
