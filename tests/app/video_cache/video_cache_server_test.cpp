// A recorded video cached end to end from the real server program: the server in front of the
// fake platform with the recorded exchanges and PostgreSQL gives the video's record and its
// captions; the picture and the sound, made by ffmpeg and padded to the recorded stream sizes,
// come in ranges from a stand-in media host; the copy is muxed, its timing measured, its
// captions and index written. Then the host and the server go away and the copy is still whole.
// Every expectation comes from the recordings and the server's own answers.
#include "app/video_cache/video_cache_store.hpp"

#include "app/platform/url_components.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_requests.hpp"
#include "app/video_cache/video_cache_media.hpp"
#include "tests/app/run_task.hpp"
#include "tests/app/video_cache/media_host.hpp"
#include "tests/app/video_cache/test_media.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

#include <gtest/gtest.h>

#include <utility>

#include <cmath>

namespace Nimbrel {
namespace {

namespace fs = std::filesystem;
using NimbrelTest::MediaHost;

// `file` followed by a "free" box that brings it to `size` bytes: the same media, as long as the
// recorded stream.
std::optional<std::string> paddedTo(const fs::path& file, std::int64_t size) {
  std::string bytes = NimbrelTest::contentOf(file);
  const std::int64_t pad = size - static_cast<std::int64_t>(bytes.size());
  if (pad < 8 || pad > 0x7fffffff) return std::nullopt;
  const auto length = static_cast<std::uint32_t>(pad);
  bytes += static_cast<char>(length >> 24);
  bytes += static_cast<char>(length >> 16);
  bytes += static_cast<char>(length >> 8);
  bytes += static_cast<char>(length);
  bytes += "free";
  bytes.append(static_cast<std::size_t>(pad - 8), '\0');
  return bytes;
}

std::string itagOf(std::string_view target) {
  const auto parts = Platform::UrlComponents::parse("http://h" + std::string(target));
  for (const auto& item : parts->queryItems().value_or(std::vector<Platform::QueryItem>{}))
    if (item.name == "itag") return item.value.value_or("");
  return "";
}

class RecordedVideoCache : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options;
    options.config = "domain: \"127.0.0.1\"\nexternal_port: 38473\nhttps_only: false\n";
    start(std::move(options));
  }
};

TEST_F(RecordedVideoCache, CachesARecordedVideoAndKeepsItWithTheNetworkGone) {
  VideoAPI::ClientOptions clientOptions;
  clientOptions.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server->port()));
  const VideoAPI::Client client(clientOptions);

  // Small media of ffmpeg's, to be padded to the recorded sizes.
  NimbrelTest::TempFolder made("nimbrel-cache-recorded");
  NimbrelTest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=duration=2:size=160x90:rate=25", "-c:v", "libx264", "-preset",
                       "ultrafast", "-pix_fmt", "yuv420p", "-an", (made / "picture.mp4").string()});
  NimbrelTest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "aac", "-b:a", "32k", "-vn",
                       (made / "sound.m4a").string()});

  NimbrelTest::ffmpeg({"-i", (made / "picture.mp4").string(), "-i", (made / "sound.m4a").string(), "-c", "copy",
                       (made / "muxed.mp4").string()});

  // The recorded video whose quality of known size the padded media fit: picture and sound
  // apart where the recordings have such a quality, else one stream with both (its sound
  // outlasts its picture, so its declared length is off and the copy is cut to the picture).
  struct Choice {
    VideoMetadata metadata;
    VideoCacheOption option;
    std::string picture, sound;
    bool separate = false;
  };
  std::optional<Choice> choice;
  for (const VideosTest::RecordedVideo& recorded : VideosTest::recorded_videos()) {
    if (!recorded.player || !recorded.next) continue;
    VideoMetadata metadata;
    try {
      metadata = NimbrelTest::runTask<VideoMetadata>([&](const Platform::Cancellation& c) {
        return VideoAPI::fetchVideo(client, recorded.video_id, AppLanguage::english, c);
      });
    } catch (const std::exception&) {
      continue;  // not playable in the recordings
    }
    for (const VideoCacheOption& candidate : metadata.cacheOptions()) {
      if (!candidate.directVideoURL || !candidate.videoByteCount) continue;
      Choice next{metadata, candidate, {}, {}, candidate.audioURL.has_value()};
      if (next.separate) {
        if (!candidate.directAudioURL || !candidate.audioByteCount) continue;
        const auto p = paddedTo(made / "picture.mp4", *candidate.videoByteCount);
        const auto s = paddedTo(made / "sound.m4a", *candidate.audioByteCount);
        if (!p || !s) continue;
        next.picture = *p;
        next.sound = *s;
      } else {
        const auto p = paddedTo(made / "muxed.mp4", *candidate.videoByteCount);
        if (!p) continue;
        next.picture = *p;
      }
      if (choice && choice->separate && !next.separate) continue;
      if (choice && choice->separate == next.separate && *choice->option.videoByteCount <= *candidate.videoByteCount)
        continue;
      choice = std::move(next);
    }
  }
  if (!choice) GTEST_SKIP() << "no recorded video has a quality of known size";
  const VideoMetadata* chosen = &choice->metadata;
  const VideoCacheOption* option = &choice->option;
  const std::string& picture = choice->picture;
  const std::string& sound = choice->sound;
  const std::string id = chosen->videoId;
  const auto pathOf = [](const Platform::Url& url) { return url.path() + "?" + url.query().value_or(""); };
  const std::string pictureItag = itagOf(pathOf(*option->directVideoURL));
  const std::string soundItag = option->directAudioURL ? itagOf(pathOf(*option->directAudioURL)) : "";

  auto host = std::make_unique<MediaHost>();
  host->handle("/direct/videoplayback", [&](const MediaHost::Request& request) {
    const std::string itag = itagOf(request.target);
    if (itag == pictureItag) return MediaHost::ranged(request, picture);
    if (!soundItag.empty() && itag == soundItag) return MediaHost::ranged(request, sound);
    return MediaHost::Answer{404, {}, "no such stream"};
  });
  VideoCacheSession::Options sessionOptions;
  sessionOptions.connectTo = [&, serverPort = server->port(), hostPort = host->port()](const std::string& url) {
    const auto parsed = Platform::Url::parse(url);
    const std::string rest = parsed->path() + (parsed->query() ? "?" + *parsed->query() : "");
    // The application's local server address is the server under test; the media hosts are the
    // stand-in host.
    if (parsed->host() == "127.0.0.1") return "http://127.0.0.1:" + std::to_string(serverPort) + rest;
    return "http://127.0.0.1:" + std::to_string(hostPort) + "/direct" + rest;
  };
  NimbrelTest::TempFolder root("nimbrel-cache-root");
  // Short waits between attempts: a caption the server cannot give is retried as often, faster.
  VideoCacheWorker::Settings settings;
  settings.retryDelays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
  VideoCacheStore store(
      root / "VideoCache", std::make_shared<VideoCacheSession>(sessionOptions),
      [](VideoCacheEntry) -> Platform::Task<void> { co_return; }, settings);
  store.cache(*chosen, *option);
  Platform::iterateMainLoopUntil([&] { return !store.isCaching(id); });
  ASSERT_TRUE(store.errors().empty()) << store.errors().begin()->second;
  const VideoCacheEntry entry = store.entries().at(id);
  const fs::path folder = root / "VideoCache" / id;

  // The record's own values, and captions exactly where the server serves them.
  EXPECT_EQ(entry.title, chosen->title);
  EXPECT_EQ(entry.authorID, chosen->authorId);
  EXPECT_EQ(entry.qualityHeight, option->height);
  std::vector<std::string> served;
  for (std::size_t n = 0; n < chosen->captions.size(); ++n) {
    const auto url = VideoAPI::captionURL(chosen->captions[n].url, id);
    if (!url) continue;
    const HttpTest::Reply reply = server->ask("GET", url->path() + "?" + url->query().value_or(""));
    if (reply.status / 100 == 2 && !reply.body.empty()) served.push_back("caption-" + std::to_string(n) + ".vtt");
  }
  std::vector<std::string> stored;
  for (const CachedVideoCaption& caption : entry.captions) {
    stored.push_back(caption.fileName);
    EXPECT_TRUE(fs::file_size(folder / caption.fileName) > 0);
  }
  EXPECT_EQ(stored, served);
  EXPECT_EQ(VideoCacheIndex::readEntry(folder), entry);

  // Picture and sound came in ranges of their segment sizes.
  std::size_t pictureRanges = 0, soundRanges = 0;
  for (const auto& request : host->requests()) {
    ASSERT_TRUE(request.header("range")) << request.target;
    (itagOf(request.target) == pictureItag ? pictureRanges : soundRanges)++;
  }
  EXPECT_EQ(pictureRanges, static_cast<std::size_t>((*option->videoByteCount + (1 << 20) - 1) >> 20));
  if (choice->separate)
    EXPECT_EQ(soundRanges, static_cast<std::size_t>((*option->audioByteCount + (512 << 10) - 1) >> 19));
  else
    EXPECT_EQ(soundRanges, 0u);

  // The network goes: the copy is whole, its timing within the tolerance, ready to play.
  host.reset();
  stop();
  const Platform::Cancellation cancellation;
  const double measured = VideoCacheMediaTiming::duration(folder / "video.mp4", false, cancellation);
  EXPECT_NEAR(measured, 2.0, 0.1);
  EXPECT_LT(std::fabs(VideoCacheMediaTiming::containerDuration(folder / "video.mp4") - measured),
            VideoCacheWorker::kTimingTolerance);
  bool ready = false;
  Platform::TaskGroup group;
  group.spawn([&](auto) {
    return [](VideoCacheStore* s, std::string v, bool* done) -> Platform::Task<void> {
      co_await s->preparePlayback(v);
      *done = true;
    }(&store, id, &ready);
  });
  Platform::iterateMainLoopUntil([&] { return ready; });
  EXPECT_TRUE(store.playerPageURL(id, "30")->ends_with("/player.html#t=30"));
  EXPECT_EQ(store.totalByteCount(), entry.byteCount);

  store.removeAll();
  EXPECT_TRUE(store.entries().empty());
  EXPECT_TRUE(fs::is_empty(root / "VideoCache"));
}

}  // namespace
}  // namespace Nimbrel
