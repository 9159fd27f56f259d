// What the server keeps of videos held in memory: each video's own stream order and storyboard
// levels, nothing kept where they cannot be made, and parts found by video, key and kind.
#include "server/content/videos/kept_videos.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/content/videos/kept_per_video.hpp"
#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_streams.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace Videos = Pavona::Videos;
using Pavona::Video;

// Each call makes a separate Video object, but all of them carry the same ID. A store that told
// videos apart by ID alone would therefore mix them up in these tests.
std::shared_ptr<const Video> video(std::string_view info) {
  return std::make_shared<const Video>(Video{"abcdefghijk", Json::parse_object(info), Pavona::Time{}});
}

TEST(KeptAdaptiveOrder, IsTheVideosOwnOrderMadeOnce) {
  const auto first = video(R"({"streamingData":{"adaptiveFormats":[
      {"itag":1,"width":1280,"mimeType":"video/mp4"},{"itag":2,"mimeType":"audio/mp4"},
      {"itag":3,"mimeType":"audio/webm","audioTrack":{"audioIsDefault":true}}]}})");
  const auto second = video(R"({"streamingData":{"adaptiveFormats":[{"itag":4,"width":640},{"itag":5,"width":320}]}})");
  Videos::KeptVideos kept;
  const std::shared_ptr<const Videos::StreamOrder> order = kept.adaptive_order(first);
  EXPECT_EQ(*order, Videos::adaptive_fmts_in_place(*first));
  EXPECT_EQ(*kept.adaptive_order(second), Videos::adaptive_fmts_in_place(*second));
  // Comparing shared pointers compares addresses, so this proves that the kept object itself came
  // back, not an equal one made again.
  EXPECT_EQ(kept.adaptive_order(first), order);
  EXPECT_EQ(kept.adaptive_order_if_any(first), order);
}

// A width that is text cannot be ordered. One method reports this as null and the other throws,
// and the second round shows that a failed first ask leaves nothing behind that changes the
// answer.
TEST(KeptAdaptiveOrder, KeepsNothingForStreamsThatCannotBeOrdered) {
  const auto faulty = video(R"({"streamingData":{"adaptiveFormats":[{"itag":1,"width":"wide"}]}})");
  Videos::KeptVideos kept;
  for (int ask = 0; ask < 2; ++ask) {
    EXPECT_EQ(kept.adaptive_order_if_any(faulty), nullptr) << ask;
    EXPECT_THROW(kept.adaptive_order(faulty), Json::TypeError) << ask;
  }
}

TEST(KeptStoryboards, AreTheVideosLevelsForEachPublicAddress) {
  const auto regular = video(R"({"lengthSeconds":60,"storyboards":{"playerStoryboardSpecRenderer":{"spec":)"
                             R"("https://i9.ytimg.com/sb/abcdefghijk/storyboard3_L$L/$N.jpg?sqp=x|)"
                             R"(48#27#100#10#10#0#default#s0|80#45#101#5#5#2000#M$M#s1"}}})");
  Videos::KeptVideos kept;
  // The empty base comes back after another base was used, so levels made for one address must not
  // be returned for the other.
  for (const char* base : {"", "https://front.example", ""}) {
    SCOPED_TRACE(base);
    const auto levels = kept.storyboards(regular, base);
    EXPECT_EQ(*levels, Videos::storyboards(*regular, base));
    EXPECT_EQ(kept.storyboards(regular, base), levels);
    EXPECT_EQ(kept.storyboards_if_any(regular, base), levels);
  }
  const auto faulty = video(R"({"storyboards":{"playerStoryboardSpecRenderer":{"spec":5}}})");
  for (int ask = 0; ask < 2; ++ask) {
    EXPECT_EQ(kept.storyboards_if_any(faulty, ""), nullptr) << ask;
    EXPECT_THROW(kept.storyboards(faulty, ""), Json::TypeError) << ask;
  }
}

// Parts of two kinds kept for one video and key are each their own; a part whose making fails
// is not kept, and the next ask makes it again.
TEST(KeptVideos, KeepsEachKindOfPartApartAndNothingThatFailed) {
  // The two local types act as the kinds: the template argument of get and find picks the kind,
  // and the key is the same for both.
  struct Count {
    int value = 0;
  };
  struct Text {
    std::string value;
  };
  const auto one = video("{}");
  Videos::KeptVideos kept;
  int made = 0;
  const auto make_count = [&made] {
    ++made;
    return std::make_shared<Count>(Count{7});
  };
  const std::shared_ptr<Count> count = kept.get<Count>(one, "en-US", make_count);
  EXPECT_EQ(kept.get<Count>(one, "en-US", make_count), count);
  EXPECT_EQ(made, 1);
  // find makes nothing: a Count is already kept under this video and key, yet asking for a Text
  // gives null.
  EXPECT_EQ(kept.find<Text>(one, "en-US"), nullptr);
  const auto text = kept.get<Text>(one, "en-US", [] { return std::make_shared<Text>(Text{"seven"}); });
  EXPECT_EQ(kept.find<Count>(one, "en-US"), count);
  EXPECT_EQ(kept.find<Text>(one, "en-US"), text);
  EXPECT_EQ(kept.find<Count>(one, "de"), nullptr);

  const auto failing = [&made]() -> std::shared_ptr<Text> {
    ++made;
    throw std::runtime_error("unreadable");
  };
  for (int ask = 0; ask < 2; ++ask) EXPECT_THROW(kept.get<Text>(one, "de", failing), std::runtime_error) << ask;
  // One call of make_count and two of the failing maker give 3, which shows that the failure was
  // not remembered and the maker ran again.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(kept.find<Text>(one, "de"), nullptr);
}

// Each kind keeps its own most recent videos: many parts of one kind drop none of another.
TEST(KeptVideos, BoundsEachKindOnItsOwn) {
  struct Part {
    int value = 0;
  };
  // With a bound of 2, three Parts follow one stream order. If the kinds shared that bound, the
  // order would be pushed out and made anew at another address.
  Videos::KeptVideos kept(2);
  const auto first = video(R"({"streamingData":{"adaptiveFormats":[{"itag":1,"width":640}]}})");
  const auto order = kept.adaptive_order(first);
  // Holding the videos here keeps them alive, so a Part that is gone was dropped by the bound and
  // not because its video ended.
  std::vector<std::shared_ptr<const Video>> others;
  for (int i = 0; i < 3; ++i) {
    others.push_back(video("{}"));
    kept.get<Part>(others.back(), {}, [i] { return std::make_shared<Part>(Part{i}); });
  }
  EXPECT_EQ(kept.adaptive_order(first), order);
  EXPECT_EQ(kept.find<Part>(others[0]), nullptr);
  EXPECT_EQ(kept.find<Part>(others[2])->value, 2);
}

TEST(KeptPerVideo, FindsByVideoAndKeyWhileTheVideoLivesAndDropsTheOldest) {
  // The aliasing constructor of shared_ptr lets a pointer own a throw-away int while pointing at
  // this object. Two such pointers have the same address but different owners, which imitates
  // address reuse reliably.
  static const Video storage;
  // Two videos made one after the other at one address, as the allocator may place them.
  auto earlier = std::shared_ptr<const Video>(std::make_shared<int>(0), &storage);
  const auto other = video("{}");
  // The bound counts kept parts, not videos: the two keys of one video already fill it, and the
  // third part pushes out the first.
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
  // Gives up the test's only ownership of the earlier video. The part in "held" stays valid
  // because it is shared, but a new video at the same address must not find it.
  earlier.reset();
  const auto later = std::shared_ptr<const Video>(std::make_shared<int>(0), &storage);
  EXPECT_EQ(kept.find(later, "fr"), nullptr);
  EXPECT_EQ(*held, 2);
  EXPECT_EQ(*kept.find(other, "en-US"), 3);
}

}  // namespace
