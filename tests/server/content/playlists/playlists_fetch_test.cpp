// Platform playlists and mixes read through the server's platform client from the fake
// platform: how many pages a listing asks for, the mix's two watch-next reads, and every
// recorded mix whose two pages were recorded. The listing cases
// run on hand-made pages (marked so); the recorded mixes take their expectations from the
// recorded panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"

namespace {

using Pavona::Core::Task;
using TestSupport::PlatformExchange;

// Hand-made entry pages: `count` entries "<id>-<position>" from `first`.
std::string entry_page(const std::string& id, int first, int count) {
  // A count of 0 leaves the list empty, which makes the page that ends a listing early.
  std::string items;
  for (int i = first; i < first + count; ++i) {
    if (!items.empty()) items += ",";
    items += R"({"lockupViewModel":{"rendererContext":{"commandContext":{"onTap":{"innertubeCommand":{"watchEndpoint":)"
             R"({"videoId":")" +
             id + "-" + std::to_string(i) + R"(","index":)" + std::to_string(i) + "}}}}}}}";
  }
  return R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true}}]}},"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)" +
         items + "]}}]}";
}

// One listing and what reading it should cost. The name also forms the playlist id, "PL" + name,
// and the gtest case name, so it must be unique and hold only letters, digits and underscores.
// `video_count` is what the playlist claims and may differ from what the pages hold; `requests`
// and `entries` are the expected results.
struct ListingCase {
  const char* name;
  std::int32_t video_count;
  std::vector<int> page_sizes;  // served at positions 0, 100, 200, ...
  std::int32_t offset;
  std::size_t requests;
  std::size_t entries;
};

// One call reads at most two pages: with 350 videos it stops at 200, and from offset 100 of 250 it
// reads the pages at 100 and 200, giving 100 + 50 entries. An offset of -1 or one equal to the
// count asks nothing. With exactly 100 videos no second page is asked for, and an empty page adds
// nothing however large the claimed count is.
const std::vector<ListingCase> kListings = {
    {"one_page", 80, {80}, 0, 1, 80},
    {"two_pages", 150, {100, 50}, 0, 2, 150},
    {"stops_at_200", 350, {100, 100, 100, 50}, 0, 2, 200},
    {"from_100", 250, {100, 100, 50}, 100, 2, 150},
    {"negative_offset", 150, {100, 50}, -1, 0, 0},
    {"offset_at_count", 150, {100, 50}, 150, 0, 0},
    {"empty_page_ends", 100000, {100, 0}, 0, 2, 100},
    {"exact_count", 100, {100}, 0, 1, 100},
};

// Album pages (hand-made): both reads of an album ask the same page, which the fake serves
// in order.
std::vector<std::string> panel(const std::string& prefix, int first, int count) {
  // The number runs on from `first`, so panel("album", 20, 60) gives album20 to album79.
  std::vector<std::string> entries;
  for (int i = first; i < first + count; ++i) entries.push_back(prefix + std::to_string(i));
  return entries;
}

// Indexes restart at 0 in each page built here, whatever numbers the ids carry.
std::string panel_data(const std::vector<std::string>& ids) {
  std::string list;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!list.empty()) list += ",";
    list += R"({"playlistPanelVideoRenderer":{"videoId":")" + ids[i] +
            R"(","title":{"simpleText":"t"},)"
            R"("longBylineText":{"runs":[{"text":"a","navigationEndpoint":{"browseEndpoint":{"browseId":"UCa"}}}]},)"
            R"("lengthText":{"simpleText":"1:00"},"navigationEndpoint":{"watchEndpoint":{"index":)" +
            std::to_string(i) + "}}}}";
  }
  return R"({"contents":{"twoColumnWatchNextResults":{"playlist":{"playlist":{"title":"Album","contents":[)" + list +
         "]}}}}}";
}

const std::string kAlbum = "OLAK5uy_handmade";

// Collects the answers for the fake platform that the tests of a suite share. A listing is
// registered under the same "PL" + name id that its test asks for.
std::vector<PlatformExchange> served() {
  std::vector<PlatformExchange> all;
  for (const ListingCase& c : kListings) {
    const std::string id = std::string("PL") + c.name;
    int position = 0;
    for (int size : c.page_sizes) {
      all.push_back(PlaylistsTest::handmade_continuation(Pavona::produce_playlist_continuation(id, position),
                                                         entry_page(id, position, size)));
      // The position moves on by a whole page even after a short one, so each page is registered
      // at the position its continuation names.
      position += Pavona::kPlaylistPage;
    }
  }
  // First page: the fixed video and 39 more; second page: 20 of those again and 40 new.
  std::vector<std::string> first = panel("album", 0, 40);
  // Makes 41 entries in all, the fixed video ahead of album0 to album39. The second page holds
  // album20 to album79, so the two overlap in album20 to album39 and have 81 distinct videos
  // between them, more than a mix keeps.
  first.insert(first.begin(), std::string(Pavona::kAlbumStartVideo));
  std::vector<std::string> second = panel("album", 20, 60);
  // Both exchanges answer the same request, so the order of these two lines decides which panel is
  // the first page.
  all.push_back(PlaylistsTest::handmade_mix_next(kAlbum, "", panel_data(first)));
  all.push_back(PlaylistsTest::handmade_mix_next(kAlbum, "", panel_data(second)));
  // The browse id is "VL" and the uploads playlist's id, which is the channel id with its leading
  // "UC" turned into "UU".
  all.push_back(PlaylistsTest::handmade_browse("VLUU0123456789abcdefghijkl",
                                               R"({"sidebar":{"playlistSidebarRenderer":{"items":[)"
                                               R"({"playlistSidebarPrimaryInfoRenderer":{"title":{"runs":)"
                                               R"([{"text":"Uploads"}]}}}]}}})"));
  for (PlatformExchange& exchange : PlaylistsTest::served_mix_pages(PlaylistsTest::recorded_mix_pages())) {
    all.push_back(std::move(exchange));
  }
  return all;
}

// The fake platform is built once for each suite and deleted after it. PlatformListing inherits
// the same static pointer, which works because gtest runs one suite to its end before the next.
// Requests pile up over a suite, so tests compare counts from before and after their own fetch and
// never rely on a total.
class PlatformPlaylists : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform = new ContentTest::RecordedPlatform(served()); }
  static void TearDownTestSuite() {
    delete platform;
    platform = nullptr;
  }
  static std::size_t browse_requests() { return platform->fake().count("/youtubei/v1/browse"); }

  static inline ContentTest::RecordedPlatform* platform = nullptr;
};

class PlatformListing : public PlatformPlaylists, public testing::WithParamInterface<ListingCase> {};

// The playlist is made by hand and not fetched, so the browse requests counted are those for entry
// pages alone.
TEST_P(PlatformListing, AsksPagesUntilTheListingEnds) {
  const ListingCase& c = GetParam();
  Pavona::Playlist playlist;
  playlist.id = std::string("PL") + c.name;
  playlist.video_count = c.video_count;
  const std::size_t before = browse_requests();
  const std::vector<Pavona::PlaylistEntry> entries =
      TestSupport::run([&]() { return Pavona::get_playlist_videos(platform->platform(), playlist, c.offset); });
  EXPECT_EQ(browse_requests() - before, c.requests);
  // Stops here on a wrong size, before the loop compares ids. Those must run on without a gap from
  // the offset: for from_100 the first is "PLfrom_100-100" and the last "PLfrom_100-249".
  ASSERT_EQ(entries.size(), c.entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(std::get<Pavona::PlaylistVideo>(entries[i]).id,
              playlist.id + "-" + std::to_string(std::max(c.offset, 0) + static_cast<int>(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(Playlist, PlatformListing, testing::ValuesIn(kListings),
                         [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// The title can come only from the answer registered for the "UU" playlist, so it shows that the
// id was changed before the request was sent.
TEST_F(PlatformPlaylists, AChannelIdIsReadAsItsUploads) {
  const Pavona::Playlist playlist = TestSupport::run(
      []() { return Pavona::get_platform_playlist(platform->platform(), "UC0123456789abcdefghijkl"); });
  EXPECT_EQ(playlist.id, "UU0123456789abcdefghijkl");
  EXPECT_EQ(playlist.title, "Uploads");
}

std::vector<std::string> ids_of(const std::vector<Pavona::MixVideo>& videos) {
  std::vector<std::string> ids;
  ids.reserve(videos.size());
  for (const Pavona::MixVideo& video : videos) ids.push_back(video.id);
  return ids;
}

TEST_F(PlatformPlaylists, AnAlbumIsReadAtItsFixedVideoTwiceAndKeepsFiftyDistinct) {
  const std::size_t before = platform->fake().requests().size();
  // The mix is copied out of the shared pointer, which is gone at the end of this statement.
  const Pavona::Mix mix =
      *TestSupport::run([&]() { return Pavona::fetch_mix(platform->platform(), kAlbum, "anything"); });
  // Starts as 61 ids and is cut to the limit of fifty: the fixed video and album0 to album48. The
  // first page supplies 41 of them, and the second adds album40 to album48 once its repeats are
  // dropped.
  std::vector<std::string> want = panel("album", 0, 60);
  want.insert(want.begin(), std::string(Pavona::kAlbumStartVideo));
  want.resize(Pavona::kMaxMixVideos);
  EXPECT_EQ(ids_of(mix.videos), want);
  EXPECT_EQ(mix.title, "Album");
  EXPECT_EQ(mix.id, kAlbum);
  const std::vector<TestSupport::RequestLogEntry> requests = platform->fake().requests();
  // Must hold before the two log entries are indexed below.
  ASSERT_EQ(requests.size() - before, 2u);
  EXPECT_EQ(requests[before].key.path, "/youtubei/v1/next");
  // The key is the video id, a newline and the playlist id. "anything" does not appear in it: for
  // the album the fixed video replaces the one passed in, and the second read asks for that video
  // again.
  EXPECT_EQ(requests[before].key.value, "CvFH_6DNRCY\nOLAK5uy_handmade");
  EXPECT_EQ(requests[before + 1].key, requests[before].key);
}

// Every recorded mix whose page at the last entry of its first page was recorded too: the
// entries of both panels, the first occurrence of each video, at most fifty; the second page
// asked at that last entry. A mix's first recorded answer is read as well with no video named,
// the playlist asked alone.
TEST_F(PlatformPlaylists, EveryRecordedMixReadsItsTwoPages) {
  std::size_t mixes = 0;
  std::size_t alone = 0;
  for (const PlaylistsTest::RecordedMixPage& page : PlaylistsTest::recorded_mix_pages()) {
    std::vector<std::string> starts{page.video_id};
    // The empty start stands for the playlist asked alone. A page whose own video id is already
    // empty is not added twice.
    if (page.opening && !page.video_id.empty()) starts.push_back("");
    for (const std::string& start : starts) {
      const std::vector<std::string> first = PlaylistsTest::recorded_panel_ids(page, start);
      if (first.empty()) continue;
      const std::optional<std::vector<std::string>> want = PlaylistsTest::recorded_mix_ids(page, start);
      // Without an expected list there is nothing to compare with, so this start is passed over
      // and not counted.
      if (!want) continue;
      SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name + " from \"" + start + "\"");
      const std::size_t before = platform->fake().requests().size();
      const Pavona::Mix mix =
          *TestSupport::run([&]() { return Pavona::fetch_mix(platform->platform(), page.rdid, start); });
      EXPECT_EQ(ids_of(mix.videos), *want);
      EXPECT_EQ(mix.title, PlaylistsTest::recorded_mix_title(page));
      const std::vector<TestSupport::RequestLogEntry> requests = platform->fake().requests();
      ASSERT_EQ(requests.size() - before, 2u);
      EXPECT_EQ(requests[before].key.path, "/youtubei/v1/next");
      // With no video named the key is the playlist id alone, without a newline. The second read
      // always names a video, the last of the first panel.
      EXPECT_EQ(requests[before].key.value, start.empty() ? page.rdid : start + "\n" + page.rdid);
      EXPECT_EQ(requests[before + 1].key.value, first.back() + "\n" + page.rdid);
      ++(start.empty() ? alone : mixes);
    }
  }
  // When no mix was compared the test reports itself as skipped, so missing recordings do not look
  // like a pass.
  if (mixes == 0) GTEST_SKIP() << "no recorded mix with both pages recorded";
  EXPECT_GT(alone, 0u) << "no recorded mix read with the playlist alone";
}

// A playlist's browse answer, its entry pages and a mix's panels are read on the blocking pool:
// with the pool held a fetch waits for it while the loop goes on, and once the pool is let go
// it gives what it gave before.
TEST_F(PlatformPlaylists, PagesAreReadOnTheBlockingPool) {
  using Fetch = std::function<Task<std::vector<std::string>>()>;
  // Each fetch flattens its result to a list of strings, so one loop can compare all three. The
  // array also keeps the lambdas alive while their coroutines run, since a coroutine lambda goes
  // on using its closure after it is suspended.
  const std::pair<const char*, Fetch> fetches[] = {
      {"playlist",
       [&]() -> Task<std::vector<std::string>> {
         const Pavona::Playlist playlist =
             co_await Pavona::get_platform_playlist(platform->platform(), "UC0123456789abcdefghijkl");
         co_return std::vector<std::string>{playlist.id, playlist.title};
       }},
      {"entries",
       [&]() -> Task<std::vector<std::string>> {
         Pavona::Playlist playlist;
         playlist.id = "PLtwo_pages";
         playlist.video_count = 150;
         const std::vector<Pavona::PlaylistEntry> entries =
             co_await Pavona::get_playlist_videos(platform->platform(), playlist, 0);
         std::vector<std::string> ids;
         ids.reserve(entries.size());
         for (const Pavona::PlaylistEntry& entry : entries) ids.push_back(std::get<Pavona::PlaylistVideo>(entry).id);
         co_return ids;
       }},
      {"mix",
       [&]() -> Task<std::vector<std::string>> {
         const std::shared_ptr<const Pavona::Mix> mix =
             co_await Pavona::fetch_mix(platform->platform(), kAlbum, "anything");
         std::vector<std::string> ids = ids_of(mix->videos);
         // The title goes last, after the fifty ids, and `album` below is built in the same order.
         ids.push_back(mix->title);
         co_return ids;
       }},
  };
  std::vector<std::string> entries;
  entries.reserve(150);
  for (int i = 0; i < 150; ++i) entries.push_back("PLtwo_pages-" + std::to_string(i));
  std::vector<std::string> album = panel("album", 0, 60);
  album.insert(album.begin(), std::string(Pavona::kAlbumStartVideo));
  album.resize(Pavona::kMaxMixVideos);
  album.push_back("Album");
  // Matched to `fetches` by position, so both lists must keep the same order.
  const std::vector<std::vector<std::string>> expected = {{"UU0123456789abcdefghijkl", "Uploads"}, entries, album};
  // A first fetch opens the connection, whose set-up also uses the pool.
  TestSupport::run([&]() -> Task<void> { co_await fetches[0].second(); });
  for (std::size_t i = 0; i < std::size(fetches); ++i) {
    SCOPED_TRACE(fetches[i].first);
    const auto [run, got] = TestSupport::run_held(fetches[i].second);
    // The three checks belong together: the fetch got as far as the pool, did not finish while the
    // pool was held, and did finish afterwards. Without the first, a fetch stuck somewhere else
    // would also pass the second.
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the answer was read while the blocking pool was held";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(got, expected[i]);
  }
}

}  // namespace
