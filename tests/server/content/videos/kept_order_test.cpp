#include "server/content/videos/kept_order.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/content/videos/kept_per_video.hpp"
#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_streams.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace {

namespace Videos = Pavona::Videos;
using Pavona::Video;

std::shared_ptr<const Video> video(std::string_view info) {
  return std::make_shared<const Video>(Video{"abcdefghijk", Json::parse_object(info), Pavona::Time{}});
}

TEST(KeptAdaptiveOrder, IsTheVideosOwnOrderMadeOnce) {
  const auto first = video(R"({"streamingData":{"adaptiveFormats":[
      {"itag":1,"width":1280,"mimeType":"video/mp4"},{"itag":2,"mimeType":"audio/mp4"},
      {"itag":3,"mimeType":"audio/webm","audioTrack":{"audioIsDefault":true}}]}})");
  const auto second = video(R"({"streamingData":{"adaptiveFormats":[{"itag":4,"width":640},{"itag":5,"width":320}]}})");
  const std::shared_ptr<const Videos::StreamOrder> order = Videos::kept_adaptive_order(first);
  EXPECT_EQ(*order, Videos::adaptive_fmts_in_place(*first));
  EXPECT_EQ(*Videos::kept_adaptive_order(second), Videos::adaptive_fmts_in_place(*second));
  EXPECT_EQ(Videos::kept_adaptive_order(first), order);
}

TEST(KeptAdaptiveOrder, KeepsNothingForStreamsThatCannotBeOrdered) {
  const auto faulty = video(R"({"streamingData":{"adaptiveFormats":[{"itag":1,"width":"wide"}]}})");
  for (int ask = 0; ask < 2; ++ask) EXPECT_THROW(Videos::kept_adaptive_order(faulty), Json::TypeError) << ask;
}

TEST(KeptStoryboards, AreTheVideosLevelsForEachPublicAddress) {
  const auto regular = video(R"({"lengthSeconds":60,"storyboards":{"playerStoryboardSpecRenderer":{"spec":)"
                             R"("https://i9.ytimg.com/sb/abcdefghijk/storyboard3_L$L/$N.jpg?sqp=x|)"
                             R"(48#27#100#10#10#0#default#s0|80#45#101#5#5#2000#M$M#s1"}}})");
  for (const char* base : {"", "https://front.example", ""}) {
    SCOPED_TRACE(base);
    const auto levels = Videos::kept_storyboards(regular, base);
    EXPECT_EQ(*levels, Videos::storyboards(*regular, base));
    EXPECT_EQ(Videos::kept_storyboards(regular, base), levels);
  }
  const auto faulty = video(R"({"storyboards":{"playerStoryboardSpecRenderer":{"spec":5}}})");
  for (int ask = 0; ask < 2; ++ask) EXPECT_THROW(Videos::kept_storyboards(faulty, ""), Json::TypeError) << ask;
}

TEST(KeptPerVideo, FindsByVideoAndKeyWhileTheVideoLivesAndDropsTheOldest) {
  static const Video storage;
  // Two videos made one after the other at one address, as the allocator may place them.
  auto earlier = std::shared_ptr<const Video>(std::make_shared<int>(0), &storage);
  const auto other = video("{}");
  Videos::KeptPerVideo<int> kept(2);
  kept.keep(earlier, "en-US", std::make_shared<int>(1));
  kept.keep(earlier, "fr", std::make_shared<int>(2));
  ASSERT_NE(kept.find(earlier, "en-US"), nullptr);
  EXPECT_EQ(*kept.find(earlier, "en-US"), 1);
  EXPECT_EQ(*kept.find(earlier, "fr"), 2);
  EXPECT_EQ(kept.find(earlier, "de"), nullptr);
  EXPECT_EQ(kept.find(other, "en-US"), nullptr);

  kept.keep(other, "en-US", std::make_shared<int>(3));
  EXPECT_EQ(kept.find(earlier, "en-US"), nullptr);  // the oldest, dropped past the bound
  EXPECT_EQ(*kept.find(earlier, "fr"), 2);

  const std::shared_ptr<int> held = kept.find(earlier, "fr");
  earlier.reset();
  const auto later = std::shared_ptr<const Video>(std::make_shared<int>(0), &storage);
  EXPECT_EQ(kept.find(later, "fr"), nullptr);
  EXPECT_EQ(*held, 2);
  EXPECT_EQ(*kept.find(other, "en-US"), 3);
}

}  // namespace
