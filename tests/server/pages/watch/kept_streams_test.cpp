// The watch page's kept streams: one entry per video held in memory and locale, never another
// video's, and nothing kept for streams that cannot be ordered.
#include "server/pages/watch/kept_streams.hpp"

#include "lib/json/error.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Pavona::Frontend::WatchPage::kept_streams;

std::shared_ptr<const Pavona::Video> video(const std::string& streams) {
  auto v = std::make_shared<Pavona::Video>();
  v->id = "abcdefghijk";
  v->info = boost::json::parse(R"({"streamingData":{"adaptiveFormats":)" + streams + "}}").as_object();
  return v;
}

constexpr const char* kStreams = R"([{"mimeType":"video/mp4","width":640},{"mimeType":"audio/mp4"}])";

TEST(KeptStreams, OneEntryPerVideoAndLocale) {
  const auto first = video(kStreams);
  const auto kept = kept_streams(first, "en-US");
  ASSERT_EQ(kept->adaptive.video.size(), 1u);
  ASSERT_EQ(kept->adaptive.audio.size(), 1u);
  EXPECT_EQ(kept->adaptive.audio[0], &first->info.at("streamingData").at("adaptiveFormats").at(1).as_object());
  EXPECT_EQ(kept_streams(first, "en-US"), kept);
  EXPECT_NE(kept_streams(first, "de"), kept);

  // A video rebuilt with the same document is another video: its streams are its own.
  const auto rebuilt = video(kStreams);
  const auto other = kept_streams(rebuilt, "en-US");
  EXPECT_NE(other, kept);
  EXPECT_EQ(other->adaptive.video[0], &rebuilt->info.at("streamingData").at("adaptiveFormats").at(0).as_object());
}

TEST(KeptStreams, AVideoNoLongerHeldIsNotFoundAgain) {
  std::shared_ptr<const Pavona::Video> held = video(kStreams);
  const auto kept = kept_streams(held, "en-US");
  kept->download_options = Pavona::Html::Markup::trusted("<option>old</option>");
  held.reset();
  // Whatever address the next video is given, it starts with nothing written.
  for (int i = 0; i < 4; ++i) {
    const auto next = video(kStreams);
    EXPECT_FALSE(kept_streams(next, "en-US")->download_options.has_value());
  }
}

TEST(KeptStreams, StreamsThatCannotBeOrderedRaiseEveryTime) {
  const auto broken = video(R"([{"mimeType":"video/mp4","width":"wide"}])");
  EXPECT_THROW(kept_streams(broken, "en-US"), Json::TypeError);
  EXPECT_THROW(kept_streams(broken, "en-US"), Json::TypeError);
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
  const auto english = video_with_caption("English");
  const auto german = video_with_caption("German");
  for (int round = 0; round < 2; ++round) {
    for (const auto& [video, name] : {std::pair{english, "English"}, std::pair{german, "German"}}) {
      const auto& captions = Pavona::Frontend::WatchPage::kept_captions(*kept_streams(video, "en-US"), *video);
      ASSERT_EQ(captions.size(), 1u);
      EXPECT_EQ(captions[0].name, name);
    }
  }
  const auto broken = video_with_caption("");
  EXPECT_ANY_THROW(Pavona::Frontend::WatchPage::kept_captions(*kept_streams(broken, "en-US"), *broken));
  EXPECT_ANY_THROW(Pavona::Frontend::WatchPage::kept_captions(*kept_streams(broken, "en-US"), *broken));
}

TEST(KeptStreams, OnlyTheMostRecentAreKept) {
  const auto first = video(kStreams);
  const auto kept = kept_streams(first, "en-US");
  std::vector<std::shared_ptr<const Pavona::Video>> others;
  for (std::size_t i = 0; i < Pavona::Frontend::WatchPage::kKeptStreams; ++i) {
    others.push_back(video(kStreams));
    kept_streams(others.back(), "en-US");
  }
  EXPECT_NE(kept_streams(first, "en-US"), kept);
  EXPECT_EQ(kept_streams(others.back(), "en-US"), kept_streams(others.back(), "en-US"));
}

}  // namespace
