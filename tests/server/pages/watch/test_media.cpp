/*
 * Makes small media with ffmpeg, offers them on the fake media host, stores a video that points to
 * them, and checks what a browser reports after playing it. The resource name "clip" ties the
 * parts together: it is registered with the host and named in the stream addresses of the stored
 * video. The fake hosts' environment is needed to start the server; the video is stored once the
 * server is up, and only then does the driver script run. The driver's JSON output is what the two
 * expect functions examine.
 */
#include "tests/server/pages/watch/test_media.hpp"

#include "lib/json/parse.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/videos.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace VideoPagesTest {

namespace json = boost::json;

// Only the presence of the four keys is checked, not their types or whether they are empty. The
// object is returned as a copy, because `d` refers into `answer`, which ends with the loop step.
std::optional<boost::json::object> recorded_details() {
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (exchange.request.path() != "/youtubei/v1/player" || exchange.response.status != 200) continue;
      json::value answer;
      // An answer that cannot be parsed is passed over, so one bad recording does not end the
      // search.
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

// Both streams carry id=clip and so lead to the same MP4: the audio stream's bytes hold the
// picture too. The id must stay equal to the name used in serve_clip_and_poster().
boost::json::object clip_streams() {
  json::object format = {
      {"itag", 18},
      {"url", "https://r1---sn-fake1.googlevideo.com/videoplayback?id=clip&itag=18&mn=sn-fake1&fvip=1"},
      {"mimeType", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""},
      {"quality", "medium"},
      {"width", 320},
      {"height", 180}};
  json::object audio = {
      {"itag", 140},
      {"url", "https://r1---sn-fake1.googlevideo.com/videoplayback?id=clip&itag=140&mn=sn-fake1&fvip=1"},
      {"mimeType", "audio/mp4; codecs=\"mp4a.40.2\""},
      {"bitrate", 64000}};
  return {{"formats", json::array{format}}, {"adaptiveFormats", json::array{audio}}};
}

Pavona::Video clip_video(const std::string& id) {
  Pavona::Video video;
  video.id = id;
  // The length of 4 seconds agrees with the duration make_clip() asks for, and tests of the watch
  // page compare the title literally, so change them together. The author contains markup, which a
  // page has to escape to show the name as written.
  video.info = {{"version", 3},
                {"title", "A clip to watch"},
                {"author", "The <b>maker</b>"},
                {"ucid", "UCwatchwatchwatchwatch00"},
                {"views", 1234},
                {"likes", 56},
                {"lengthSeconds", 4},
                {"published", "2024-05-06T00:00:00Z"},
                {"isListed", true},
                {"isFamilyFriendly", true},
                {"commentsEnabled", true},
                {"music", json::array{}},
                {"genre", "Education"},
                {"genreUcid", nullptr},
                {"license", ""},
                {"description", "A description"},
                {"descriptionHtml", "A description"},
                {"shortDescription", "A description"},
                {"relatedVideos", json::array{{{"id", "relatedVid1"},
                                               {"title", "Another clip"},
                                               {"author", "Someone"},
                                               {"ucid", "UCsomeone"},
                                               {"length_seconds", "4"},
                                               {"short_view_count", "1.2K"},
                                               {"author_verified", "false"}}}},
                {"videoType", "Video"},
                {"streamingData", clip_streams()}};
  // The time of the call is cut to whole seconds.
  video.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  return video;
}

// Waiting for the prefix is not enough, since output can arrive in pieces. The loop gives the rest
// of the line up to 100 × 50 ms, about 5 seconds, and the port is then read from whatever has
// arrived.
int ready_port(StartupTest::ReadyServer& ready) {
  if (!ready.process().wait_for_output(StartupTest::kReadyPrefix)) return 0;
  for (int i = 0; i < 100; ++i) {
    const std::string out = ready.process().out();
    // A line break after the prefix proves that the number is complete; without this check, 43125
    // could be read as 43 when only two digits had come.
    if (out.find('\n', out.find(StartupTest::kReadyPrefix)) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return StartupTest::ready_port(ready.process().out());
}

// Binary mode keeps media bytes unchanged. A file that cannot be opened gives an empty string, not
// an exception.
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
  // Only the platform's NIMBREL_TEST_RESOLVE is used, joined behind the media host's value: "a"
  // and "b" become "a,b". If the media environment has no such entry, nothing of the platform's is
  // added.
  for (const auto& [name, value] : platform.environment())
    if (name == "NIMBREL_TEST_RESOLVE")
      for (auto& [own, own_value] : environment)
        if (own == name) own_value += "," + value;
  return environment;
}

void run_ffmpeg(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  TestSupport::ChildProcess::Options options;
  // Bare output names such as "clip.mp4" land in the test's folder because ffmpeg runs there.
  options.working_folder = folder.string();
  // These options go before the caller's. "-y" overwrites an earlier output without asking, and
  // "-v error" keeps the error text in the exception short.
  arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
  TestSupport::ChildProcess ffmpeg(arguments, options);
  if (ffmpeg.wait(std::chrono::seconds(120)) != 0) throw std::runtime_error("ffmpeg failed: " + ffmpeg.err());
}

std::string make_clip(const std::filesystem::path& folder) {
  // Picture and sound come from ffmpeg's own generators, so no input file is needed. The H.264
  // baseline video and AAC sound must agree with the codecs that clip_streams() declares; change
  // both together.
  run_ffmpeg(folder, {"-f",        "lavfi",   "-i",         "testsrc2=size=320x180:rate=25:duration=4",
                      "-f",        "lavfi",   "-i",         "sine=frequency=440:duration=4",
                      "-c:v",      "libx264", "-profile:v", "baseline",
                      "-pix_fmt",  "yuv420p", "-c:a",       "aac",
                      "-b:a",      "64k",     "-movflags",  "+faststart",
                      "-shortest", "clip.mp4"});
  return read_file(folder / "clip.mp4");
}

std::string make_poster(const std::filesystem::path& folder) {
  // The colour source has no end of its own, so "-frames:v 1" is what makes ffmpeg stop.
  run_ffmpeg(folder, {"-f", "lavfi", "-i", "color=c=0x204060:s=320x180", "-frames:v", "1", "poster.jpg"});
  return read_file(folder / "poster.jpg");
}

void serve_clip_and_poster(TestSupport::FakeMedia& media, const std::filesystem::path& folder,
                           const std::vector<std::string>& picture_paths) {
  TestSupport::MediaResource clip;
  clip.data = std::make_shared<const std::string>(make_clip(folder));
  clip.size = clip.data->size();
  media.add_resource("clip", std::move(clip));
  const std::string poster = make_poster(folder);
  // The poster is captured by value because the media host calls this handler after the function
  // has returned.
  const auto picture = [poster](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "image/jpeg"}}, poster};
  };
  media.add_path("/vi/*", picture);
  // These paths begin with a slash, as avatar_paths() gives them.
  for (const std::string& path : picture_paths) media.add_path(path, picture);
}

// The checks do not stop at the first failure, so one run lists every complaint. A key missing
// from the report makes at() throw instead.
void expect_clean_report(const boost::json::object& result) {
  EXPECT_EQ(result.at("status").as_int64(), 200);
  // The libraries' own notes and warnings are allowed; no error, none about the policy.
  for (const boost::json::value& message : result.at("console").as_array()) {
    EXPECT_NE(message.at("type").as_string(), "error") << boost::json::serialize(message);
    // The policy text is looked for in messages of every type, so a complaint logged as a mere
    // warning fails too.
    EXPECT_EQ(std::string{message.at("text").as_string()}.find("Content Security Policy"), std::string::npos);
  }
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());
}

void expect_played(const boost::json::object& play) {
  EXPECT_TRUE(play.at("playerReady").as_bool());
  // to_number accepts a whole number as well, which as_double() would refuse: JavaScript prints
  // 2.0 as 2. The clip lasts 4 seconds, so passing 1.0 is well within it.
  EXPECT_GT(play.at("currentTime").to_number<double>(), 1.0);
  EXPECT_TRUE(play.at("error").is_null());
}

}  // namespace VideoPagesTest

namespace VideoPagesTest {

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to its source file.
const std::string kServerConfig = "default_user_preferences:\n  quality: medium\n  default_home: \"Search\"\n";

void store_video(StartupTest::ReadyServer& ready, const Pavona::Video& video) {
  // The region tests call this once per case on a shared server, so making the tables has to work
  // when they already exist.
  ApiTest::make_tables(ready);
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(ready.database().url());
    co_await Pavona::Database::Videos::insert(pool, video);
  });
}

std::optional<boost::json::object> run_driver(const std::string& script, const std::vector<std::string>& arguments,
                                              const std::filesystem::path& node_modules,
                                              StartupTest::ReadyServer& ready) {
  TestSupport::ChildProcess::Options options;
  // NODE_PATH lets the script load modules that are not installed beside it.
  options.environment = {{"NODE_PATH", node_modules.string()}};
  std::vector<std::string> command = {"node", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  TestSupport::ChildProcess browser(command, options);
  const int status = browser.wait(std::chrono::seconds(250));
  // The server's output is added to the driver's, since a failure in the browser may have its
  // cause there.
  EXPECT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  if (status != 0) return std::nullopt;
  // The script must print one JSON object and nothing else on its standard output: extra text
  // makes parse() throw, and another kind of value makes as_object() throw.
  return json::parse(browser.out()).as_object();
}

}  // namespace VideoPagesTest
