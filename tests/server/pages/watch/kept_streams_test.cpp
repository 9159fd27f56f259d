// The watch page's kept streams: one entry per video held in memory and locale, never another
// video's, and nothing kept for streams that cannot be ordered.
#include "server/pages/watch/kept_streams.hpp"

#include "lib/json/error.hpp"
#include "server/content/videos/kept_videos.hpp"
#include "server/content/videos/proxy_video_url.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Pavona::Videos::KeptVideos;

using Pavona::Frontend::WatchPage::kept_streams;

std::shared_ptr<const Pavona::Video> video(const std::string& streams) {
  auto v = std::make_shared<Pavona::Video>();
  v->id = "abcdefghijk";
  v->info = boost::json::parse(R"({"streamingData":{"adaptiveFormats":)" + streams + "}}").as_object();
  return v;
}

constexpr const char* kStreams = R"([{"mimeType":"video/mp4","width":640},{"mimeType":"audio/mp4"}])";

TEST(KeptStreams, OneEntryPerVideoAndLocale) {
  KeptVideos memory;
  const auto first = video(kStreams);
  const auto kept = kept_streams(memory, first, "en-US");
  ASSERT_EQ(kept->adaptive.video.size(), 1u);
  ASSERT_EQ(kept->adaptive.audio.size(), 1u);
  EXPECT_EQ(kept->adaptive.audio[0], &first->info.at("streamingData").at("adaptiveFormats").at(1).as_object());
  EXPECT_EQ(kept_streams(memory, first, "en-US"), kept);
  EXPECT_NE(kept_streams(memory, first, "de"), kept);

  // A video rebuilt with the same document is another video: its streams are its own.
  const auto rebuilt = video(kStreams);
  const auto other = kept_streams(memory, rebuilt, "en-US");
  EXPECT_NE(other, kept);
  EXPECT_EQ(other->adaptive.video[0], &rebuilt->info.at("streamingData").at("adaptiveFormats").at(0).as_object());
}

TEST(KeptStreams, AVideoNoLongerHeldIsNotFoundAgain) {
  KeptVideos memory;
  std::shared_ptr<const Pavona::Video> held = video(kStreams);
  const auto kept = kept_streams(memory, held, "en-US");
  kept->download_options = Pavona::Html::Markup::trusted("<option>old</option>");
  held.reset();
  // Whatever address the next video is given, it starts with nothing written.
  for (int i = 0; i < 4; ++i) {
    const auto next = video(kStreams);
    EXPECT_FALSE(kept_streams(memory, next, "en-US")->download_options.has_value());
  }
}

TEST(KeptStreams, StreamsThatCannotBeOrderedRaiseEveryTime) {
  KeptVideos memory;
  const auto broken = video(R"([{"mimeType":"video/mp4","width":"wide"}])");
  EXPECT_THROW(kept_streams(memory, broken, "en-US"), Json::TypeError);
  EXPECT_THROW(kept_streams(memory, broken, "en-US"), Json::TypeError);
}

// A video with one caption track named `name`, or with a track without a name.
std::shared_ptr<const Pavona::Video> video_with_caption(const std::string& name) {
  auto v = std::make_shared<Pavona::Video>();
  v->id = "abcdefghijk";
  const std::string track = name.empty()
                                ? R"({"languageCode":"en","baseUrl":"/t"})"
                                : R"({"name":{"simpleText":")" + name + R"("},"languageCode":"en","baseUrl":"/t"})";
  v->info = boost::json::parse(R"({"streamingData":{"adaptiveFormats":)" + std::string(kStreams) +
                               R"(},"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[)" + track + "]}}}")
                .as_object();
  return v;
}

// Each video's pages read its own caption tracks, in turn and again; a document whose tracks
// cannot be read fails every time.
TEST(KeptStreams, CaptionsAreEachVideosOwn) {
  KeptVideos memory;
  const auto english = video_with_caption("English");
  const auto german = video_with_caption("German");
  for (int round = 0; round < 2; ++round) {
    for (const auto& [video, name] : {std::pair{english, "English"}, std::pair{german, "German"}}) {
      const auto& captions = Pavona::Frontend::WatchPage::kept_captions(*kept_streams(memory, video, "en-US"), *video);
      ASSERT_EQ(captions.size(), 1u);
      EXPECT_EQ(captions[0].name, name);
    }
  }
  const auto broken = video_with_caption("");
  EXPECT_ANY_THROW(Pavona::Frontend::WatchPage::kept_captions(*kept_streams(memory, broken, "en-US"), *broken));
  EXPECT_ANY_THROW(Pavona::Frontend::WatchPage::kept_captions(*kept_streams(memory, broken, "en-US"), *broken));
}

TEST(KeptStreams, OnlyTheMostRecentAreKept) {
  KeptVideos memory;
  const auto first = video(kStreams);
  const auto kept = kept_streams(memory, first, "en-US");
  std::vector<std::shared_ptr<const Pavona::Video>> others;
  for (std::size_t i = 0; i < Pavona::Videos::kKeptVideos; ++i) {
    others.push_back(video(kStreams));
    kept_streams(memory, others.back(), "en-US");
  }
  EXPECT_NE(kept_streams(memory, first, "en-US"), kept);
  EXPECT_EQ(kept_streams(memory, others.back(), "en-US"), kept_streams(memory, others.back(), "en-US"));
}

// A video with the muxed streams `formats` and the adaptive streams kStreams.
std::shared_ptr<const Pavona::Video> video_with_formats(const std::string& formats) {
  auto v = std::make_shared<Pavona::Video>();
  v->id = "abcdefghijk";
  v->info = boost::json::parse(R"({"streamingData":{"formats":)" + formats + R"(,"adaptiveFormats":)" +
                               std::string(kStreams) + "}}")
                .as_object();
  return v;
}

constexpr const char* kAddress = "https://rr1---sn-abc.googlevideo.com/videoplayback?itag=18&id=1";

// Each page relays the muxed streams once per video and locale, in its own way: the watch page
// leaves a stream without an address as it is, the embed page refuses it; without relaying, the
// streams are the video's own.
TEST(PageStreams, EachPageRelaysTheMuxedStreamsOnceInItsOwnWay) {
  using Pavona::Frontend::WatchPage::embed_streams;
  using Pavona::Frontend::WatchPage::watch_streams;
  KeptVideos memory;
  const auto both = video_with_formats(R"([{"itag":22,"width":1280},{"itag":18,"width":640,"url":")" +
                                       std::string(kAddress) + R"("}])");
  const auto watch = watch_streams(memory, both, "en-US", true);
  ASSERT_EQ(watch.progressive.size(), 2u);
  EXPECT_EQ(watch.progressive[0]->at("url").as_string(), Pavona::HttpServer::Utils::proxy_video_url(kAddress));
  EXPECT_FALSE(watch.progressive[1]->contains("url"));
  EXPECT_EQ(watch.adaptive.audio.size(), 1u);
  EXPECT_EQ(watch_streams(memory, both, "en-US", true).progressive, watch.progressive);
  EXPECT_EQ(watch_streams(memory, both, "en-US", false).progressive, Pavona::Videos::fmt_stream_objects(*both));
  EXPECT_THROW(embed_streams(memory, both, "en-US", true), std::exception);
  EXPECT_EQ(embed_streams(memory, both, "en-US", false).kept, watch.kept);

  const auto addressed = video_with_formats(R"([{"itag":18,"width":640,"url":")" + std::string(kAddress) + R"("}])");
  const auto embed = embed_streams(memory, addressed, "de", true);
  ASSERT_EQ(embed.progressive.size(), 1u);
  EXPECT_EQ(embed.progressive[0]->at("url").as_string(), Pavona::HttpServer::Utils::proxy_video_url(kAddress));
  EXPECT_EQ(embed_streams(memory, addressed, "de", true).progressive, embed.progressive);
}

// Muxed streams that cannot be ordered fail a page the same way whether or not the video's
// adaptive streams are kept already.
TEST(PageStreams, FaultyMuxedStreamsFailWhateverIsKept) {
  using Pavona::Frontend::WatchPage::embed_streams;
  using Pavona::Frontend::WatchPage::watch_streams;
  KeptVideos memory;
  const auto faulty = video_with_formats(R"([{"itag":18,"width":"wide","url":"https://a.example/v"}])");
  for (int round = 0; round < 2; ++round) {
    for (const bool local : {false, true}) {
      SCOPED_TRACE(local);
      EXPECT_THROW(watch_streams(memory, faulty, "en-US", local), Json::TypeError) << round;
      EXPECT_THROW(embed_streams(memory, faulty, "en-US", local), Json::TypeError) << round;
    }
    kept_streams(memory, faulty, "en-US");
  }
}

}  // namespace
