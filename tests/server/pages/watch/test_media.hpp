#pragma once
// What the pages' browser tests share: media made by ffmpeg in a folder of the test's (a short
// progressive MP4 clip with picture and sound, and a poster picture), and the checks of what a
// driver script reports.
#include "tests/server/startup/server_process.hpp"

#include <boost/json/object.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {
class FakeMedia;
class FakePlatform;
}  // namespace TestSupport

namespace VideoPagesTest {

// Runs ffmpeg with `arguments` in `folder`; std::runtime_error with its errors when it fails.
void run_ffmpeg(const std::filesystem::path& folder, std::vector<std::string> arguments);

// Four seconds of picture and sound as one progressive MP4 with its index in front.
std::string make_clip(const std::filesystem::path& folder);

// One picture of one colour, as JPEG.
std::string make_poster(const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& path);

// The environment of a server under test that asks `platform` for the platform's answers and
// `media` for media and pictures (where both answer for a name, the media host does).
StartupTest::EnvironmentOverrides media_and_platform(const TestSupport::FakeMedia& media,
                                                     const TestSupport::FakePlatform& platform);

// The page answered 200, and the browser reported no error, no content-policy complaint, no
// page error, no failed request and no error answer.
void expect_clean_report(const boost::json::object& result);

// A driver's "play" report: the player set up, the video past its first second, no media error.
void expect_played(const boost::json::object& play);

}  // namespace VideoPagesTest
