// dash.js and hls.js in headless Chromium play media made by ffmpeg through the server: the
// DASH manifest of a stored video and the relayed HLS playlists lead every media request to
// the playback proxy, which fetches from the fake media host. Each test seeks and checks that
// the time goes on advancing after the seek.
#include "server/base/config/config.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/handler.hpp"
#include "server/web/http/server.hpp"
#include "tests/server/web/media/media_fixture.hpp"
#include "tests/support/browser_driver.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/route_table_server.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"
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

using namespace MediaTest;
using Pavona::Core::Task;
namespace fs = std::filesystem;
namespace json = boost::json;

// Length of the generated media in seconds. It also goes into the stored video, and has to stay
// well above the 5 seconds that expect_played wants to see after the seek.
constexpr int kSeconds = 8;

std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk; dash_ranges turns positions in this string
  // into byte ranges of the served file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs ffmpeg inside the folder, so the output names in the arguments can be relative. A non-zero
// status throws with ffmpeg's error output, which stops the suite before a player meets a missing
// file.
void run_ffmpeg(const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  TestSupport::ChildProcess::Options options;
  options.working_folder = folder.string();
  TestSupport::ChildProcess ffmpeg(argv, options);
  const int status = ffmpeg.wait(std::chrono::seconds(120));
  if (status != 0) throw std::runtime_error("ffmpeg failed: " + ffmpeg.err());
}

// The byte ranges of an on-demand DASH file (ftyp, moov, one sidx, then fragments): the
// initialisation is everything before the sidx, the index the sidx itself.
struct Ranges {
  // The ends are inclusive, as in an HTTP Range header.
  std::uint64_t init_end = 0;
  std::uint64_t index_start = 0;
  std::uint64_t index_end = 0;
};

// Walks the top-level boxes by adding each size to the position until it meets the sidx. With a
// 28-byte ftyp, an 800-byte moov and a 60-byte sidx, the sidx starts at 828 and the result is 827,
// 828 and 887.
Ranges dash_ranges(const std::string& file) {
  std::uint64_t at = 0;
  while (at + 8 <= file.size()) {
    // The cast through unsigned char keeps bytes above 127 from turning into huge values by sign
    // extension.
    const auto byte = [&](std::uint64_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(file[i])); };
    std::uint64_t size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const std::string type = file.substr(at + 4, 4);
    // A size of 1 means that the real size follows the type as a 64-bit big-endian number.
    if (size == 1) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | byte(at + 8 + i);
    }
    // A box is at least as long as its 8-byte header. Stopping at smaller values also keeps a size
    // of 0 from holding the loop at the same position for ever.
    if (size < 8) break;
    if (type == "sidx") return {at - 1, at, at + size - 1};
    at += size;
  }
  throw std::runtime_error("no sidx box in the DASH file");
}

// Notes every request target the server receives.
class Recorder : public Pavona::Http::Handler {
 public:
  // Keeps a reference, so the vector has to outlive the server that holds this handler.
  explicit Recorder(std::vector<std::string>& seen) : seen_(seen) {}
  Task<void> call(Pavona::Http::Context& ctx) override {
    // The note is made before the request is passed on, so a request whose handler fails is
    // counted as well. Method and target are joined by a space, which is why the prefixes given to
    // count_prefix begin with "GET ".
    seen_.push_back(ctx.request().method() + " " + ctx.request().target());
    co_await call_next(ctx);
  }

 private:
  std::vector<std::string>& seen_;
};

std::size_t count_prefix(const std::vector<std::string>& seen, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& line : seen) n += line.starts_with(prefix);
  return n;
}

class PlayersInBrowser : public MediaFixture {
 protected:
  // Encodes the media once for the whole suite, since the tests only read the files. The process
  // id in the folder name keeps test processes that run at the same time apart.
  static void SetUpTestSuite() {
    MediaFixture::SetUpTestSuite();
    folder() = fs::temp_directory_path() / ("nimbrel-players-" + std::to_string(::getpid()));
    fs::create_directories(folder());
    const std::string duration = std::to_string(kSeconds);
    const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                              "testsrc2=size=320x180:rate=25:duration=" + duration};
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration};
    // One key frame every 25 frames at 25 frames a second, with scene cuts switched off, puts a
    // key frame at each second. The 2-second HLS segments can then be cut where they should, and a
    // seek finds a nearby start. Profile and level have to agree with the avc1.42c01e that the
    // tests declare.
    const std::vector<std::string> h264 = {"-c:v",        "libx264",  "-profile:v",    "baseline", "-level",
                                           "3.0",         "-pix_fmt", "yuv420p",       "-g",       "25",
                                           "-keyint_min", "25",       "-sc_threshold", "0"};
    // The global sidx puts one index ahead of the fragments, the layout that dash_ranges relies
    // on.
    const std::vector<std::string> on_demand = {"-movflags", "+dash+global_sidx", "-f", "mp4"};
    std::vector<std::string> video = picture;
    video.insert(video.end(), h264.begin(), h264.end());
    video.push_back("-an");
    video.insert(video.end(), on_demand.begin(), on_demand.end());
    video.push_back("video.mp4");
    run_ffmpeg(video, folder());
    std::vector<std::string> audio = sound;
    for (const char* a : {"-c:a", "aac", "-b:a", "64k", "-ac", "2"}) audio.emplace_back(a);
    audio.insert(audio.end(), on_demand.begin(), on_demand.end());
    audio.push_back("audio.mp4");
    run_ffmpeg(audio, folder());
    // Picture and sound are two inputs of one command, so each segment carries both, unlike the
    // separate DASH files.
    std::vector<std::string> hls = picture;
    hls.insert(hls.end(), sound.begin(), sound.end());
    hls.insert(hls.end(), h264.begin(), h264.end());
    for (const char* a : {"-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                          "-hls_segment_filename", "seg%d.ts", "index.m3u8"})
      hls.emplace_back(a);
    run_ffmpeg(hls, folder());
  }

  static void TearDownTestSuite() {
    fs::remove_all(folder());
    MediaFixture::TearDownTestSuite();
  }

  // A static inside a function, because the suite's static set-up fills the path and the tests
  // read it later.
  static fs::path& folder() {
    static fs::path path;
    return path;
  }

  // The platform's web host answers the HLS playlists; every name of it and of the media
  // hosts leads to the fakes.
  void SetUp() override {
    MediaFixture::SetUp();
    // The playlists are read from the members when a request comes in, so a test may fill them
    // after SetUp as long as it does so before play.
    start_platform([this](const Recorded& r) {
      if (r.target.starts_with("/api/manifest/hls_variant/")) return Reply{answer(variant_)};
      if (r.target.starts_with("/api/manifest/hls_playlist/")) return Reply{answer(media_playlist_)};
      return Reply{answer("none", {}, 404)};
    });
    // The clients take one set of overrides, so the entries for the platform's names and those for
    // the media hosts are merged into one list. The media entries are joined with commas first,
    // the form that parse_host_overrides reads.
    std::vector<Pavona::Net::HostOverride> entries;
    for (const std::string& name : BackendTest::fake_host_names())
      entries.push_back({name, std::nullopt, {"127.0.0.1", platform().port()}});
    std::string media_entries;
    for (const std::string& entry : media_.resolve_entries())
      media_entries += (media_entries.empty() ? "" : ",") + entry;
    for (Pavona::Net::HostOverride& entry : Pavona::Net::parse_host_overrides(media_entries))
      entries.push_back(std::move(entry));
    // The test CA goes in with the entries because the media addresses are https. The clients are
    // given a bare pointer, so the object is kept in a member.
    overrides_ =
        std::make_unique<Pavona::Net::HostOverrides>(std::move(entries), TestSupport::TestCA::instance().ca_file());
    Pavona::YtBackend::set_client_resolution(overrides_.get());
  }

  // Serves the route table and a bare page with one <video> at /player while `mode`'s player
  // plays `source`; the player's report.
  json::object play(const std::string& mode, const std::string& source, const std::string& library) {
    Pavona::Http::Server server;
    // Added before the routes so that it sees a request ahead of the handler that answers it.
    server.add_handler(std::make_shared<Recorder>(seen_));
    serve_route_table(server);
    server.get("/player", [](Pavona::Http::Context&) -> Task<std::string> {
      co_return "<!DOCTYPE html><html><body><video id=\"video\" muted width=\"320\" height=\"180\"></video></body></html>";
    });

    // Declared outside the coroutine because its output is read after the coroutine has ended.
    std::unique_ptr<TestSupport::ChildProcess> browser;
    int status = TestSupport::ChildProcess::kStillRunning;
    TestSupport::run([&]() -> Task<void> {
      server.listen();
      const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
      // Page and source share one base address, so the player's first request is to its own
      // origin.
      std::vector<std::string> argv = {"node", NIMBREL_PLAY_SCRIPT, mode, base + "/player", base + source, library};
      status = co_await TestSupport::run_browser_driver(std::move(argv), NIMBREL_NODE_MODULES,
                                                        std::chrono::seconds(150), browser);
      server.stop();
    });
    EXPECT_EQ(status, 0) << browser->err() << browser->out();
    // A function that returns a value cannot use ASSERT, so a failed run gives an empty object,
    // which expect_played then rejects for lack of "play".
    if (status != 0) return {};
    return json::parse(browser->out()).as_object();
  }

  static void expect_played(const json::object& result) {
    ::testing::Test::RecordProperty("report", json::serialize(result));
    // Has to stop here when it fails, since the at calls below throw on a missing key.
    ASSERT_TRUE(result.contains("play")) << json::serialize(result);
    const json::object& play = result.at("play").as_object();
    SCOPED_TRACE(json::serialize(result));
    EXPECT_TRUE(play.at("started").as_bool());
    EXPECT_TRUE(play.at("seeked").as_bool());
    // Of the 8 seconds of media, the position after the seek must be 5 or later, and the final
    // position must lie beyond it. A player that jumps and then stalls fails the second check.
    EXPECT_GE(play.at("afterSeek").as_double(), 5.0);
    EXPECT_TRUE(play.at("advanced").as_bool());
    EXPECT_GT(play.at("final").as_double(), play.at("afterSeek").as_double());
    EXPECT_TRUE(play.at("errors").as_array().empty());
    EXPECT_TRUE(play.at("videoError").is_null());
    EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  }

  // The fake media host serves the bytes of `file` (made by ffmpeg) as resource `id`; the bytes.
  std::string add_file(const std::string& id, const std::string& file, const std::string& content_type) {
    TestSupport::MediaResource resource;
    std::string bytes = read_file(folder() / file);
    // The fake gets a copy of its own, and the caller gets the same bytes back, so the ranges
    // worked out from them fit what is served.
    resource.data = std::make_shared<const std::string>(bytes);
    resource.size = bytes.size();
    resource.content_type = content_type;
    media_.add_resource(id, resource);
    return bytes;
  }

  TestSupport::FakeMedia media_;
  std::unique_ptr<Pavona::Net::HostOverrides> overrides_;
  // Request lines of the browser, written by the Recorder while play runs and counted afterwards.
  std::vector<std::string> seen_;
  std::string variant_;
  std::string media_playlist_;
};

// Builds one entry of "adaptiveFormats". The range bounds are written as decimal strings, while
// itag and bitrate are numbers. The id in the address has to be one given to add_file, or the fake
// has nothing to serve for it.
json::object adaptive(int itag, const std::string& id, const std::string& mime, const Ranges& ranges, int bitrate) {
  json::object format;
  format["itag"] = itag;
  format["url"] = "https://" + TestSupport::FakeMedia::hosts().at(0) + "/videoplayback?id=" + id +
                  "&itag=" + std::to_string(itag) + "&source=test";
  format["mimeType"] = mime;
  format["bitrate"] = bitrate;
  json::object init;
  init["start"] = "0";
  init["end"] = std::to_string(ranges.init_end);
  json::object index;
  index["start"] = std::to_string(ranges.index_start);
  index["end"] = std::to_string(ranges.index_end);
  format["initRange"] = init;
  format["indexRange"] = index;
  return format;
}

TEST_F(PlayersInBrowser, DashJsPlaysTheServersManifestAndSeeks) {
  const std::string video = add_file("dashvideo", "video.mp4", "video/mp4");
  const std::string audio = add_file("dashaudio", "audio.mp4", "audio/mp4");

  json::object video_format =
      adaptive(134, "dashvideo", R"(video/mp4; codecs="avc1.42c01e")", dash_ranges(video), 300000);
  // Set here and not in adaptive, because the audio format has no picture size or frame rate.
  video_format["width"] = 320;
  video_format["height"] = 180;
  video_format["fps"] = 25;
  json::object data;
  data["adaptiveFormats"] = json::array{
      adaptive(140, "dashaudio", R"(audio/mp4; codecs="mp4a.40.2")", dash_ranges(audio), 64000), video_format};
  // Passes the real length in place of the default of 213 seconds, which would describe far more
  // media than the files hold.
  store_video("dashplayer1", data, kSeconds);

  const json::object result = play("dash", "/api/manifest/dash/id/dashplayer1?local=true", NIMBREL_DASHJS);
  expect_played(result);
  EXPECT_EQ(count_prefix(seen_, "GET /api/manifest/dash/id/dashplayer1?local=true"), 1u);
  // More than one video request is wanted because a player that fetches by ranges needs the index
  // as well as media.
  EXPECT_GT(count_prefix(seen_, "GET /videoplayback?id=dashvideo"), 1u);
  EXPECT_GT(count_prefix(seen_, "GET /videoplayback?id=dashaudio"), 0u);
  // Counted at the fake media host, this shows that the proxy fetched upstream and did not merely
  // receive the browser's requests.
  EXPECT_GT(media_.count("/videoplayback"), 2u);
}

TEST_F(PlayersInBrowser, HlsJsPlaysARelayedPlaylistAndSeeks) {
  // The media playlist as the platform would write it: every segment on a media host.
  std::string playlist = read_file(folder() / "index.m3u8");
  int segments = 0;
  // Goes on until a segment name is not found, so segments ends as the number of files, whatever
  // number ffmpeg made.
  for (;; ++segments) {
    const std::string name = "seg" + std::to_string(segments) + ".ts";
    // The line breaks on both sides make the name match a whole line. The position is that of the
    // first break, so the replacement starts one further on and both breaks stay.
    const std::size_t at = playlist.find("\n" + name + "\n");
    if (at == std::string::npos) break;
    const std::string id = "hlsseg" + std::to_string(segments);
    add_file(id, name, "video/mp2t");
    playlist.replace(at + 1, name.size(),
                     "https://" + TestSupport::FakeMedia::hosts().at(0) + "/videoplayback/id/" + id + "/itag/95/sq/" +
                         std::to_string(segments) + "/hls_chunk_host/r1---sn-fake1/file/seg.ts");
  }
  // Fewer than three segments would make the later counts of at least three impossible, so the
  // test stops before it starts a browser.
  ASSERT_GE(segments, 3) << playlist;
  media_playlist_ = playlist;
  variant_ =
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180,CODECS=\"avc1.42c01e,mp4a.40.2\"\n"
      "https://www.youtube.com/api/manifest/hls_playlist/id/live.1/itag/95/file/index.m3u8\n";

  const json::object result =
      play("hls", "/api/manifest/hls_variant/id/live.1/file/index.m3u8?local=true", NIMBREL_HLSJS);
  expect_played(result);
  EXPECT_EQ(count_prefix(seen_, "GET /api/manifest/hls_variant/id/live.1/file/index.m3u8?local=true"), 1u);
  EXPECT_GE(count_prefix(seen_, "GET /api/manifest/hls_playlist/id/live.1/itag/95/file/index.m3u8?local=true"), 1u);
  // The playlist gives the segments in path form, while the requests counted are in query form
  // with the id first, so the browser was led from one to the other.
  EXPECT_GE(count_prefix(seen_, "GET /videoplayback?id=hlsseg"), 3u);
  EXPECT_GE(media_.count("/videoplayback"), 3u);
}

}  // namespace
