/*
 * Builds the world that player tests run in: ffmpeg makes the clips, two hosts serve them, a real
 * web server holds video records that point at them, and detail models talk to that server. The
 * helpers at the top turn file names and bytes into the stream descriptions stored in the records.
 * Playback can reach the same bytes by two paths, through the server's proxy to the fake media
 * host or through the relay to the loopback host. The constructor must finish with a video before
 * detail() is called, because the API client fixes its address at first use and the relay's port
 * is read there.
 */
#include "tests/app/views/player_world.hpp"

#include "app/api/video_api.hpp"
#include "app/player/media_relay.hpp"
#include "app/player/player_clock.hpp"
#include "app/routing/day_calendar.hpp"
#include "app/routing/video_requests.hpp"
#include "app/supervisor/service_ports.hpp"
#include "app/views/player_web_view.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/service_port.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <boost/json.hpp>

#include <cstdio>
#include <stdexcept>

namespace NimbrelTest {

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace Nimbrel;

// The DASH player buffers four seconds ahead, not its usual thirty: the 20-second DASH clip
// would otherwise be fetched whole as soon as it plays, on a slow machine before the test
// counts its first segments, and a seek further on would ask for none.
std::string serverConfig() {
  // The new section is glued to the end of the base YAML, so that text has to end with a line
  // break for "videojs" to start a top-level key.
  return VideoPagesTest::kServerConfig + "videojs:\n  goal_buffer_length: 4\n  max_goal_buffer_length: 4\n";
}

// The clip's streams with another resource of the fake media host.
json::object streamsOf(const std::string& resource) {
  json::object streams = VideoPagesTest::clip_streams();
  for (const char* list : {"formats", "adaptiveFormats"})
    for (json::value& format : streams.at(list).as_array()) {
      // "id=clip" is the seven characters being replaced, so "id=clip" becomes "id=broken" for the
      // resource "broken" and the rest of the URL stays. A URL without it makes replace throw, as
      // find then returns npos.
      std::string url{format.at("url").as_string()};
      url.replace(url.find("id=clip"), 7, "id=" + resource);
      format.as_object()["url"] = url;
    }
  return streams;
}

// The byte ranges of an on-demand DASH file (ftyp, moov, one sidx, then fragments): the
// initialisation is everything before the sidx, the index the sidx itself.
json::object withRanges(json::object format, const std::string& file) {
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended, which
  // would set every higher bit of the size.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(file[i])); };
  // Walks the top-level boxes only: each starts with a four-byte big-endian size, which counts the
  // header too, then a four-byte type. A first box of 28 bytes puts the next one at offset 28.
  for (std::size_t at = 0; at + 8 <= file.size();) {
    const std::uint64_t size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    // A box cannot be smaller than its eight-byte header. MP4 gives sizes 0 and 1 special meanings
    // that are not handled here, and a size of 0 would keep the loop at the same place for ever.
    if (size < 8) break;
    if (file.compare(at + 4, 4, "sidx") == 0) {
      // Both ends are inclusive and written as strings. A sidx of 300 bytes at offset 800 gives 0
      // to 799 for the initialisation and 800 to 1099 for the index.
      format["initRange"] = {{"start", "0"}, {"end", std::to_string(at - 1)}};
      format["indexRange"] = {{"start", std::to_string(at)}, {"end", std::to_string(at + size - 1)}};
      return format;
    }
    at += size;
  }
  throw std::runtime_error("ffmpeg wrote no sidx box");
}

// Streams of the DASH manifest only: a picture stream and a sound stream, each one on-demand
// file of the fake media host.
json::object dashStreams(const std::string& picture, const std::string& sound) {
  const std::string host = "https://r1---sn-fake1.googlevideo.com/videoplayback?id=";
  // Size and frame rate repeat what the constructor asks ffmpeg for, 640x360 at 25 frames a
  // second; change them together.
  json::object video = {{"itag", 134},
                        {"url", host + PlayerWorld::kDashPicture + "&itag=134&mn=sn-fake1&fvip=1"},
                        {"mimeType", "video/mp4; codecs=\"avc1.42c01e\""},
                        {"bitrate", 300000},
                        {"width", 640},
                        {"height", 360},
                        {"fps", 25}};
  json::object audio = {{"itag", 140},
                        {"url", host + PlayerWorld::kDashSound + "&itag=140&mn=sn-fake1&fvip=1"},
                        {"mimeType", "audio/mp4; codecs=\"mp4a.40.2\""},
                        {"bitrate", 64000}};
  // With "formats" empty there is no single file holding both picture and sound to fall back on.
  // The ranges come from the bytes themselves, so they stay right if ffmpeg lays the files out
  // differently.
  return {{"formats", json::array{}},
          {"adaptiveFormats", json::array{withRanges(audio, sound), withRanges(video, picture)}}};
}

Pavona::Video storedVideo(const std::string& id, const json::value& title, const json::value& author,
                          const json::value& channel, const std::string& resource) {
  Pavona::Video video;
  video.id = id;
  video.info = {{"version", 3},         {"title", title},
                {"author", author},     {"ucid", channel},
                {"views", 1234},        {"lengthSeconds", 20},
                {"videoType", "Video"}, {"shortDescription", "A clip made for the player's test"}};
  // An empty `resource` stores a record without streams. The DASH video starts that way and gets
  // its own streams afterwards; the video with missing media stays so.
  video.info["streamingData"] = resource.empty() ? json::object{} : streamsOf(resource);
  video.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  return video;
}

// Made at its first use, once the world's server is the process's web server.
VideoAPI::Client& client() {
  // The address is read once, when the static is made, so setPavonaPort() has to run before the
  // first fetch, and a later change of port does not reach this client.
  static VideoAPI::Client local{VideoAPI::ClientOptions{*Platform::Url::parse(pavonaAddress())}};
  return local;
}

}  // namespace

PlayerWorld::PlayerWorld(const fs::path& folder) {
  const std::optional<json::object> details = VideoPagesTest::recorded_details();
  // Leaves the hosts and the server null, so callers check hasVideo() before they use relayHost(),
  // mediaHost() or detail().
  if (!details) return;
  fs::create_directories(folder);
  // Twenty seconds of picture and sound, so that seeks land well inside it.
  VideoPagesTest::run_ffmpeg(folder, {"-f",        "lavfi",   "-i",         "testsrc2=size=640x360:rate=25:duration=20",
                                      "-f",        "lavfi",   "-i",         "sine=frequency=440:duration=20",
                                      "-c:v",      "libx264", "-profile:v", "baseline",
                                      "-pix_fmt",  "yuv420p", "-c:a",       "aac",
                                      "-b:a",      "64k",     "-movflags",  "+faststart",
                                      "-shortest", "clip.mp4"});
  clip_ = std::make_shared<const std::string>(VideoPagesTest::read_file(folder / "clip.mp4"));
  // The same twenty seconds as two on-demand DASH files, key frames every second.
  VideoPagesTest::run_ffmpeg(folder, {"-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc2=size=640x360:rate=25:duration=20",
                                      "-c:v",
                                      "libx264",
                                      "-profile:v",
                                      "baseline",
                                      "-level",
                                      "3.0",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-g",
                                      "25",
                                      "-keyint_min",
                                      "25",
                                      "-sc_threshold",
                                      "0",
                                      "-an",
                                      "-movflags",
                                      "+dash+global_sidx",
                                      "-f",
                                      "mp4",
                                      "picture.mp4"});
  // global_sidx puts one index for the whole file ahead of the fragments, the box that
  // withRanges() looks for in both DASH files.
  VideoPagesTest::run_ffmpeg(folder, {"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "aac", "-b:a",
                                      "64k", "-ac", "2", "-movflags", "+dash+global_sidx", "-f", "mp4", "sound.mp4"});
  resources_[kDashPicture] = std::make_shared<const std::string>(VideoPagesTest::read_file(folder / "picture.mp4"));
  resources_[kDashSound] = std::make_shared<const std::string>(VideoPagesTest::read_file(folder / "sound.mp4"));
  // The keys are the values of "id" in the stream URLs. "broken" is added to the fake media host
  // alone and "gone" to neither host, so the relay's host answers 404 for both.
  resources_["clip"] = clip_;
  media_ = std::make_unique<TestSupport::FakeMedia>();
  TestSupport::MediaResource clip;
  clip.data = clip_;
  clip.size = clip_->size();
  media_->add_resource("clip", std::move(clip));
  for (const char* name : {kDashPicture, kDashSound}) {
    TestSupport::MediaResource file;
    file.data = resources_.at(name);
    file.size = file.data->size();
    media_->add_resource(name, std::move(file));
  }
  // Bytes that are no media at all.
  media_->add_resource("broken", TestSupport::media_resource(200'000, [](TestSupport::MediaResource&) {}));
  const std::string poster = VideoPagesTest::make_poster(folder);
  // The poster is captured by value because the handler outlives this constructor's local.
  media_->add_path("/vi/*", [poster](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "image/jpeg"}}, poster};
  });
  platform_ = std::make_unique<TestSupport::FakePlatform>();
  // The server is told its port, as the application tells its own: its pages' playback goes
  // through it. The pages and the player take it for the application's web server.
  const int port = servicePort();
  server_ = std::make_unique<StartupTest::ReadyServer>(VideoPagesTest::media_and_platform(*media_, *platform_),
                                                       NIMBREL_ASSETS_DIR, serverConfig(), "", false,
                                                       std::vector<std::string>{"-p", std::to_string(port)});
  // Has to come before anything calls client(), which takes its address from this setting.
  setPavonaPort(port);
  const std::string id{details->at("videoId").as_string()};
  VideoPagesTest::store_video(
      *server_, storedVideo(id, details->at("title"), details->at("author"), details->at("channelId"), "clip"));
  VideoPagesTest::store_video(*server_,
                              storedVideo(kBrokenID, "A broken video", "Nobody", "UCbrokenbrokenbrokenbro0", "broken"));
  Pavona::Video dash = storedVideo(kDashID, "A clip in DASH segments", "Somebody", "UCdashdashdashdashdashd0", "");
  dash.info["streamingData"] = dashStreams(*resources_.at(kDashPicture), *resources_.at(kDashSound));
  VideoPagesTest::store_video(*server_, dash);
  VideoPagesTest::store_video(*server_, storedVideo(kMissingMediaID, "A clip whose media never comes", "Somebody",
                                                    "UCdashdashdashdashdashd0", ""));
  VideoPagesTest::store_video(*server_, storedVideo(kGoneMediaID, "A clip whose media is gone", "Somebody",
                                                    "UCdashdashdashdashdashd0", "gone"));

  // The relay's media host: the bytes of the resource named by "id", by range.
  relayHost_ = std::make_unique<LoopbackServer>();
  closedPort_ = freeLoopbackPort();
  // The handler holds its own copy of the map, but the file bytes are shared through the pointers,
  // not duplicated.
  relayHost_->handle("/videoplayback", [resources = resources_](const LoopbackServer::Request& r) {
    LoopbackServer::Reply reply;
    std::string id;
    // Splits the query at each "&". For "id=clip&itag=18" the first item is 7 characters and 8 are
    // removed; the last item has no "&" after it, so min() stops the removal at the end.
    for (std::string_view rest = r.query; !rest.empty();) {
      const std::string_view item = rest.substr(0, rest.find('&'));
      if (item.starts_with("id=")) id = item.substr(3);
      rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    }
    const auto found = resources.find(id);
    if (found == resources.end()) {
      reply.status = 404;
      return reply;
    }
    const std::string& bytes = *found->second;
    std::size_t first = 0, last = 0;
    // Without a Range header both numbers stay 0, and the answer is the first byte alone.
    std::sscanf(r.header("Range").value_or("").c_str(), "bytes=%zu-%zu", &first, &last);
    // Also keeps substr() below from throwing, as it does for a start beyond the end.
    if (first >= bytes.size()) {
      reply.status = 416;
      return reply;
    }
    reply.status = 206;
    reply.contentType = "video/mp4";
    // The end of a range is inclusive, hence the + 1, and substr() cuts a range that runs past the
    // file. For 1000 bytes, "bytes=900-1999" yields 100 bytes and "bytes 900-999/1000".
    reply.body = bytes.substr(first, last - first + 1);
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                  std::to_string(first + reply.body.size() - 1) + "/" +
                                                  std::to_string(bytes.size())});
    return reply;
  });
  // Set last, so that hasVideo() turns true only once everything above has succeeded.
  videoID_ = id;
}

// Defined here because the header only declares LoopbackServer, and unique_ptr needs the complete
// type to delete it.
PlayerWorld::~PlayerWorld() = default;

// `defaults` is declared first in Stores since the history and the watch time are both built on
// it. The fixed UTC calendar keeps the days independent of the machine's time zone.
PlayerWorld::Stores::Stores(const fs::path& defaultsFile)
    : defaults(defaultsFile), watchTime(defaults, DayCalendar("UTC")) {
  VideoPrefetcher::Options options;
  options.isReady = [] { return true; };
  options.fetchMetadata = [](std::string id, AppLanguage language, const Platform::Cancellation& c) {
    return VideoAPI::fetchVideo(client(), std::move(id), language, c);
  };
  prefetcher = std::make_unique<VideoPrefetcher>(options);
}

std::unique_ptr<VideoDetailModel> PlayerWorld::detail(const std::string& id, Stores& stores,
                                                      std::function<void(const Platform::Url&)> navigate,
                                                      const std::string& embedQuery) {
  // The values are positional and must follow the order of the members of Services. The two
  // fetches are assigned by name below. The model writes to the caller's stores, so these must
  // outlive it.
  VideoDetailModel::Services services{stores.history,
                                      stores.watchTime,
                                      *stores.prefetcher,
                                      DetailVideoCache::none(),
                                      stores.defaults,
                                      PlayerClock::system(),
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      std::move(navigate)};
  services.fetchMetadata = [](std::string videoID, AppLanguage language, const Platform::Cancellation& c) {
    return VideoAPI::fetchVideo(client(), std::move(videoID), language, c);
  };
  services.fetchComments = [](std::string videoID, std::optional<std::string> continuation, AppLanguage language,
                              const Platform::Cancellation& c) {
    return VideoAPI::fetchComments(client(), std::move(videoID), std::move(continuation), language, c);
  };
  MediaSessionPool::Options options;
  options.connectTo = [port = relayHost_->port(), closed = closedPort_](const Platform::Url& url) {
    const int to = url.host() == kUnreachableHost ? closed : port;
    return "http://127.0.0.1:" + std::to_string(to) + url.path() + (url.query() ? "?" + *url.query() : "");
  };
  // Completes `services` in place, so it has to run before they are moved into the model. The web
  // views come from the shared pool, but each model gets a media session pool of its own.
  usePlayerWebView(services, PlayerWebViewPool::shared(), std::make_shared<MediaSessionPool>(options));
  auto route = VideoRoute::from(*VideoRoute::watchURL(id));
  // Joined with "&", which relies on the embed URL already having a query.
  if (!embedQuery.empty()) route->embedURL = *Platform::Url::parse(route->embedURL.string() + "&" + embedQuery);
  return std::make_unique<VideoDetailModel>(*route, std::move(services));
}

}  // namespace NimbrelTest
