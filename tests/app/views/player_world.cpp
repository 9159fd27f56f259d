#include "tests/app/views/player_world.hpp"

#include "app/api/video_api.hpp"
#include "app/player/media_relay.hpp"
#include "app/player/player_clock.hpp"
#include "app/routing/day_calendar.hpp"
#include "app/routing/video_requests.hpp"
#include "app/views/player_web_view.hpp"
#include "tests/app/loopback_server.hpp"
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

// The clip's streams with another resource of the fake media host.
json::object streamsOf(const std::string& resource) {
  json::object streams = VideoPagesTest::clip_streams();
  for (const char* list : {"formats", "adaptiveFormats"})
    for (json::value& format : streams.at(list).as_array()) {
      std::string url{format.at("url").as_string()};
      url.replace(url.find("id=clip"), 7, "id=" + resource);
      format.as_object()["url"] = url;
    }
  return streams;
}

Pavona::Video storedVideo(const std::string& id, const json::value& title, const json::value& author,
                          const json::value& channel, const std::string& resource) {
  Pavona::Video video;
  video.id = id;
  video.info = {{"version", 3},        {"title", title},          {"author", author},
                {"ucid", channel},     {"views", 1234},           {"lengthSeconds", 20},
                {"videoType", "Video"}, {"shortDescription", "A clip made for the player's test"}};
  video.info["streamingData"] = streamsOf(resource);
  video.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  return video;
}

VideoAPI::Client& client() {
  static VideoAPI::Client local{VideoAPI::ClientOptions{*Platform::Url::parse("http://127.0.0.1:38473")}};
  return local;
}

}  // namespace

PlayerWorld::PlayerWorld(const fs::path& folder) {
  const std::optional<json::object> details = VideoPagesTest::recorded_details();
  if (!details) return;
  fs::create_directories(folder);
  // Twenty seconds of picture and sound, so that seeks land well inside it.
  VideoPagesTest::run_ffmpeg(folder, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20", "-f",
                                      "lavfi", "-i", "sine=frequency=440:duration=20", "-c:v", "libx264",
                                      "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
                                      "-movflags", "+faststart", "-shortest", "clip.mp4"});
  clip_ = std::make_shared<const std::string>(VideoPagesTest::read_file(folder / "clip.mp4"));
  media_ = std::make_unique<TestSupport::FakeMedia>();
  TestSupport::MediaResource clip;
  clip.data = clip_;
  clip.size = clip_->size();
  media_->add_resource("clip", std::move(clip));
  // Bytes that are no media at all.
  media_->add_resource("broken", TestSupport::media_resource(200'000, [](TestSupport::MediaResource&) {}));
  const std::string poster = VideoPagesTest::make_poster(folder);
  media_->add_path("/vi/*", [poster](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "image/jpeg"}}, poster};
  });
  platform_ = std::make_unique<TestSupport::FakePlatform>();
  server_ = std::make_unique<StartupTest::ReadyServer>(VideoPagesTest::media_and_platform(*media_, *platform_),
                                                       NIMBREL_ASSETS_DIR, VideoPagesTest::kServerConfig, "", false,
                                                       std::vector<std::string>{"-p", "38473"});
  if (VideoPagesTest::ready_port(*server_) != 38473)
    throw std::runtime_error("the server is not on 38473:\n" + server_->process().out() + server_->process().err());
  const std::string id{details->at("videoId").as_string()};
  VideoPagesTest::store_video(*server_,
                              storedVideo(id, details->at("title"), details->at("author"), details->at("channelId"), "clip"));
  VideoPagesTest::store_video(*server_,
                              storedVideo(kBrokenID, "A broken video", "Nobody", "UCbrokenbrokenbrokenbro0", "broken"));

  // The relay's media host: the clip's bytes by range.
  relayHost_ = std::make_unique<LoopbackServer>();
  relayHost_->handle("/videoplayback", [clip = clip_](const LoopbackServer::Request& r) {
    LoopbackServer::Reply reply;
    std::size_t first = 0, last = 0;
    std::sscanf(r.header("Range").value_or("").c_str(), "bytes=%zu-%zu", &first, &last);
    reply.status = 206;
    reply.contentType = "video/mp4";
    reply.body = clip->substr(first, last - first + 1);
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                  std::to_string(first + reply.body.size() - 1) + "/" +
                                                  std::to_string(clip->size())});
    return reply;
  });
  videoID_ = id;
}

PlayerWorld::~PlayerWorld() = default;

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
                                                       std::function<void(const Platform::Url&)> navigate) {
  VideoDetailModel::Services services{stores.history, stores.watchTime, *stores.prefetcher, DetailVideoCache::none(),
                                      stores.defaults, PlayerClock::system(), {}, {}, {}, {}, {}, std::move(navigate)};
  services.fetchMetadata = [](std::string videoID, AppLanguage language, const Platform::Cancellation& c) {
    return VideoAPI::fetchVideo(client(), std::move(videoID), language, c);
  };
  services.fetchComments = [](std::string videoID, std::optional<std::string> continuation, AppLanguage language,
                              const Platform::Cancellation& c) {
    return VideoAPI::fetchComments(client(), std::move(videoID), std::move(continuation), language, c);
  };
  MediaSessionPool::Options options;
  options.connectTo = [port = relayHost_->port()](const Platform::Url& url) {
    return "http://127.0.0.1:" + std::to_string(port) + url.path() + (url.query() ? "?" + *url.query() : "");
  };
  usePlayerWebView(services, std::make_shared<MediaSessionPool>(options));
  auto route = VideoRoute::from(*VideoRoute::watchURL(id));
  return std::make_unique<VideoDetailModel>(*route, std::move(services));
}

}  // namespace NimbrelTest
