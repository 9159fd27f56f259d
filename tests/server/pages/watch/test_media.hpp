#pragma once
// What the pages' browser tests share: media made by ffmpeg in a folder of the test's (a short
// progressive MP4 clip with picture and sound, and a poster picture), a stored video whose
// streams are that clip on the fake media host, the server's environment with the fake media
// host, the server's port once it is ready, and the checks of what a driver script reports.
#include "server/base/records/video.hpp"
#include "tests/server/startup/server_process.hpp"

#include <boost/json/object.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {
class FakeMedia;
class FakePlatform;
}  // namespace TestSupport

namespace StartupTest {
class ReadyServer;
}

namespace VideoPagesTest {

// Runs ffmpeg with `arguments` in `folder`; std::runtime_error with its errors when it fails.
void run_ffmpeg(const std::filesystem::path& folder, std::vector<std::string> arguments);

// Four seconds of picture and sound as one progressive MP4 with its index in front.
std::string make_clip(const std::filesystem::path& folder);

// One picture of one colour, as JPEG.
std::string make_poster(const std::filesystem::path& folder);

// Serves make_clip() as the resource "clip" of `media`, and make_poster() for every thumbnail
// ("/vi/*") and for each of `picture_paths` (avatars).
void serve_clip_and_poster(TestSupport::FakeMedia& media, const std::filesystem::path& folder,
                           const std::vector<std::string>& picture_paths = {});

std::string read_file(const std::filesystem::path& path);

// The environment of a server under test that asks `platform` for the platform's answers and
// `media` for media and pictures (where both answer for a name, the media host does).
StartupTest::EnvironmentOverrides media_and_platform(const TestSupport::FakeMedia& media,
                                                     const TestSupport::FakePlatform& platform);

// The "videoDetails" of the first recorded player answer that names a video with a title, an
// author and a channel; nothing when the recordings hold none.
std::optional<boost::json::object> recorded_details();

// A video's "streamingData" whose progressive stream (itag 18) and audio stream (itag 140) are
// the resource "clip" of the fake media host.
boost::json::object clip_streams();

// A video as the server stores it, fresh, with comments, one related video and clip_streams().
Pavona::Video clip_video(const std::string& id);

// The port of a server started without a companion, once its ready line is out (the warning
// about the missing companion comes first); 0 when none comes.
int ready_port(StartupTest::ReadyServer& ready);

// Stores `video` on the server's database, its tables made first.
void store_video(StartupTest::ReadyServer& ready, const Pavona::Video& video);

// Runs a browser driver script (node, with `node_modules` as its module path) with `arguments`
// and gives the JSON object it prints; a test failure with its output when it fails.
std::optional<boost::json::object> run_driver(const std::string& script, const std::vector<std::string>& arguments,
                                              const std::filesystem::path& node_modules,
                                              StartupTest::ReadyServer& ready);

// The configuration of the browser tests' servers: progressive streams at medium quality, and
// the search page as home, which asks nothing of the database.
extern const std::string kServerConfig;

// The page answered 200, and the browser reported no error, no content-policy complaint, no
// page error, no failed request and no error answer.
void expect_clean_report(const boost::json::object& result);

// A driver's "play" report: the player set up, the video past its first second, no media error.
void expect_played(const boost::json::object& play);

}  // namespace VideoPagesTest
