#include "tests/server/pages/watch/test_media.hpp"

#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/process/child_process.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VideoPagesTest {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

StartupTest::EnvironmentOverrides media_and_platform(const TestSupport::FakeMedia& media,
                                                     const TestSupport::FakePlatform& platform) {
  // The first entry for a name wins: the media host's names first.
  StartupTest::EnvironmentOverrides environment = media.environment();
  for (const auto& [name, value] : platform.environment())
    if (name == "NIMBREL_TEST_RESOLVE")
      for (auto& [own, own_value] : environment)
        if (own == name) own_value += "," + value;
  return environment;
}

void run_ffmpeg(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  TestSupport::ChildProcess::Options options;
  options.working_folder = folder.string();
  arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
  TestSupport::ChildProcess ffmpeg(arguments, options);
  if (ffmpeg.wait(std::chrono::seconds(120)) != 0) throw std::runtime_error("ffmpeg failed: " + ffmpeg.err());
}

std::string make_clip(const std::filesystem::path& folder) {
  run_ffmpeg(folder, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=4", "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", "-shortest", "clip.mp4"});
  return read_file(folder / "clip.mp4");
}

std::string make_poster(const std::filesystem::path& folder) {
  run_ffmpeg(folder, {"-f", "lavfi", "-i", "color=c=0x204060:s=320x180", "-frames:v", "1", "poster.jpg"});
  return read_file(folder / "poster.jpg");
}

void expect_clean_report(const boost::json::object& result) {
  EXPECT_EQ(result.at("status").as_int64(), 200);
  // The libraries' own notes and warnings are allowed; no error, none about the policy.
  for (const boost::json::value& message : result.at("console").as_array()) {
    EXPECT_NE(message.at("type").as_string(), "error") << boost::json::serialize(message);
    EXPECT_EQ(std::string{message.at("text").as_string()}.find("Content Security Policy"), std::string::npos);
  }
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());
}

void expect_played(const boost::json::object& play) {
  EXPECT_TRUE(play.at("playerReady").as_bool());
  EXPECT_GT(play.at("currentTime").to_number<double>(), 1.0);
  EXPECT_TRUE(play.at("error").is_null());
}

}  // namespace VideoPagesTest
