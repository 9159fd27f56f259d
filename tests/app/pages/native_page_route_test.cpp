// Which local-server addresses the application draws itself, the identities of their pages,
// the strict reading of the search and channel records, and the recent-page caches.
#include "app/pages/native_page_route.hpp"
#include "app/api/video_api.hpp"
#include "app/pages/page_caches.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Pages {
namespace {

using namespace std::chrono_literals;

std::optional<NativePageRoute> route(const std::string& text) { return NativePageRoute::from(text); }

TEST(NativePageRoute, RecognisesOnlyTheLocalServersNativeAddresses) {
  struct Case {
    std::string address;
    // Empty when the address must be refused; otherwise the exact identity expected.
    std::optional<std::string> id;
  };
  // The search text is decoded and trimmed, and a query left blank is refused. A page that is
  // negative, not a number or too large becomes 1, while "%2B7" decodes to "+7" and reads as 7. A
  // list id may have 200 characters but not 201, and may not hold a dot. "RDxyz" is a mix even
  // under /playlist, and a channel's identity keeps the whole address. Scheme, host and port must
  // match exactly: localhost does not pass for 127.0.0.1.
  const std::vector<Case> cases{
      {"http://127.0.0.1:38473/search?q=%20cats%20&page=3", "search:cats:3"},
      {"http://127.0.0.1:38473/search?q=cats", "search:cats:1"},
      {"http://127.0.0.1:38473/search?q=cats&page=-4", "search:cats:1"},
      {"http://127.0.0.1:38473/search?q=cats&page=%2B7", "search:cats:7"},
      {"http://127.0.0.1:38473/search?q=cats&page=two", "search:cats:1"},
      {"http://127.0.0.1:38473/search?q=cats&page=99999999999999999999", "search:cats:1"},
      {"http://127.0.0.1:38473/search?q=%20%0A", std::nullopt},
      {"http://127.0.0.1:38473/search/?q=cats", std::nullopt},
      {"http://127.0.0.1:38473/playlist?list=PLabc_-1", "playlist:PLabc_-1:"},
      {"http://127.0.0.1:38473/playlist?list=RDxyz", "mix:RDxyz:"},
      {"http://127.0.0.1:38473/mix?list=abc&continuation=tok", "mix:abc:tok"},
      {"http://127.0.0.1:38473/playlist?list=a.b", std::nullopt},
      {"http://127.0.0.1:38473/playlist?list=" + std::string(201, 'a'), std::nullopt},
      {"http://127.0.0.1:38473/playlist?list=" + std::string(200, 'a'), "playlist:" + std::string(200, 'a') + ":"},
      {"http://127.0.0.1:38473/channel/UCabc/videos", "channel:http://127.0.0.1:38473/channel/UCabc/videos"},
      {"http://127.0.0.1:38473//@name/", "channel:http://127.0.0.1:38473//@name/"},
      {"http://127.0.0.1:38473/user/name/videos?x=1", "channel:http://127.0.0.1:38473/user/name/videos?x=1"},
      {"http://127.0.0.1:38473/channel", std::nullopt},
      {"http://127.0.0.1:38473/user", std::nullopt},
      {"http://127.0.0.1:38473/c/", std::nullopt},
      {"http://127.0.0.1:38473/@", std::nullopt},
      {"http://127.0.0.1:38473/watch?v=abcdefghijk", std::nullopt},
      {"http://127.0.0.1:38474/channel/UCabc", std::nullopt},
      {"http://localhost:38473/channel/UCabc", std::nullopt},
      {"https://127.0.0.1:38473/channel/UCabc", std::nullopt},
      {"http://127.0.0.1/channel/UCabc", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<NativePageRoute> r = route(c.address);
    // Presence is compared first and a mismatch ends the test, so below this a recognised route
    // also means there is an expected id to dereference.
    ASSERT_EQ(r.has_value(), c.id.has_value()) << c.address;
    if (r) {
      EXPECT_EQ(r->id(), *c.id) << c.address;
    }
  }
}

TEST(NativePageRoute, ChannelRoutesCarryTheIdOnlyWhenTheAddressNamesIt) {
  // The id is read from the /channel/ form; the handle and /c/ forms name a channel without giving
  // its id, so the field stays empty.
  EXPECT_EQ(route("http://127.0.0.1:38473/channel/UCabc/videos")->channel()->channelID, "UCabc");
  EXPECT_EQ(route("http://127.0.0.1:38473/@name/videos")->channel()->channelID, std::nullopt);
  EXPECT_EQ(route("http://127.0.0.1:38473/c/name")->channel()->channelID, std::nullopt);
  // The two escaped bytes C3 A9 are one letter, é, in UTF-8. Whatever follows the name stays in
  // the path.
  EXPECT_EQ(route("http://127.0.0.1:38473/user/caf%C3%A9/x")->channel()->decodedPath(), "/user/café/x");
  // Routes are equal by every field: the same list with and without a continuation differ.
  EXPECT_NE(route("http://127.0.0.1:38473/mix?list=abc"), route("http://127.0.0.1:38473/mix?list=abc&continuation="));
  // A continuation that is given but blank is kept as an empty string, not turned into an absent
  // one.
  EXPECT_EQ(route("http://127.0.0.1:38473/mix?list=abc&continuation=")->playlist()->continuation, "");
}

// Sets the type and the fields that can enter the identity, leaving the rest at their defaults.
// The optional arguments share one type, so their order alone tells them apart.
NativeSearchResult result(std::string type, std::optional<std::string> videoId, std::optional<std::string> playlistId,
                          std::optional<std::string> authorId, std::optional<std::string> title,
                          std::optional<std::string> author) {
  NativeSearchResult r;
  r.type = std::move(type);
  r.videoId = std::move(videoId);
  r.playlistId = std::move(playlistId);
  r.authorId = std::move(authorId);
  r.title = std::move(title);
  r.author = std::move(author);
  return r;
}

TEST(NativeSearchResult, IdentityTakesTheFirstIdPresentElseTitleAndAuthor) {
  const auto none = std::nullopt;
  EXPECT_EQ(result("channel", none, none, none, "T", "A").id(), result("channel", none, none, none, "T", "A").id());
  EXPECT_EQ(result("channel", none, none, none, "T", "A").id(), "channel:T:A");
  // Without an id, a missing title reads "unknown" and a missing author leaves nothing after the
  // last colon.
  EXPECT_EQ(result("hashtag", none, none, none, none, none).id(), "hashtag:unknown:");
  // An empty id still counts as present: the blank video id wins over "p", and the title is not
  // used.
  EXPECT_EQ(result("video", "", "p", none, "T", none).id(), "video:");
  EXPECT_EQ(result("playlist", none, "p", "u", none, none).id(), "playlist:p");
  EXPECT_EQ(result("channel", none, none, "UC1", "T", none).id(), "channel:UC1");
}

TEST(NativeRecords, DecodeStrictlyAndOneBadElementFailsTheAnswer) {
  const VideoAPI::ClientOptions options;
  using Results = std::vector<NativeSearchResult>;
  // A null count reads as absent, an unknown member is skipped with all it holds, and a thumbnail
  // may lack its width.
  const auto results = VideoAPI::decodeRecord<Results>(
      R"([{"type":"video","videoId":"v1","title":"x","viewCount":null,"extra":{"deep":1}},
          {"type":"channel","authorId":"UC1","author":"c","authorThumbnails":[{"url":"/a","width":1},{"url":"/b"}]}])",
      options.limits);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].viewCount, std::nullopt);
  EXPECT_EQ(results[1].authorThumbnails->back().url, "/b");
  // The four answers break one rule each: a count written as text, a missing type, a thumbnail
  // without a url, and an object in place of the list. In the first two a good element comes
  // first, so a partial list would show up here as a missing exception.
  for (const char* bad :
       {R"([{"type":"video"},{"type":"video","viewCount":"12"}])", R"([{"type":"video"},{"title":"no type"}])",
        R"([{"type":"channel","authorThumbnails":[{"width":3}]}])", R"({"type":"video"})"})
    EXPECT_THROW(VideoAPI::decodeRecord<Results>(bad, options.limits), VideoAPI::DecodingError) << bad;

  const auto channel = VideoAPI::decodeRecord<NativeChannel>(
      R"({"author":"A","authorId":"UC1","latestVideos":[{"videoId":"v","title":"t","lengthSeconds":5}]})",
      options.limits);
  EXPECT_EQ(channel.authorBanners, std::nullopt);
  EXPECT_EQ(channel.latestVideos.at(0).lengthSeconds, 5);
  // The list of latest videos is required even though it may be empty, while the missing banners
  // above simply read as absent.
  EXPECT_THROW(VideoAPI::decodeRecord<NativeChannel>(R"({"author":"A","authorId":"UC1"})", options.limits),
               VideoAPI::DecodingError);
  // The subscriber count may be left out, as above, but once present it must be a number; the text
  // "3" is not converted.
  EXPECT_THROW(VideoAPI::decodeRecord<NativeChannel>(
                   R"({"author":"A","authorId":"UC1","subCount":"3","latestVideos":[]})", options.limits),
               VideoAPI::DecodingError);
  // What is written reads back the same, with absent fields left out rather than null.
  const std::string written = boost::json::serialize(channel.toJson());
  EXPECT_EQ(written.find("null"), std::string::npos);
  EXPECT_EQ(VideoAPI::decodeRecord<NativeChannel>(written, options.limits), channel);
}

// The thresholds 458 and 696 lie 238 apart, which is what one more column and its gap cost.
// Counting on from 458, eight columns need 458 + 6 * 238 = 1886 and nine need 2124, so 2000 holds
// eight. A width of zero still gives one column, so a layout never divides by none.
TEST(AdaptiveColumns, FitAsManyMinimumWidthColumnsAsTheWidthHolds) {
  for (const auto& [width, columns] :
       std::vector<std::pair<double, int>>{{0, 1}, {457, 1}, {458, 2}, {695, 2}, {696, 3}, {2000, 8}})
    EXPECT_EQ(adaptiveColumnCount(kNativeVideoCardColumn, width), columns) << width;
}

// Time that moves only when a test changes `now`. The function handed out keeps a pointer to this
// object, so the clock must be declared before the cache that uses it and must not be moved.
struct FakeClock {
  std::chrono::system_clock::time_point now{};
  Clock clock() {
    return [this] { return now; };
  }
};

// A page without results whose next page number serves as a mark, so that a test can tell which
// stored page it got back.
SearchPageState pageWith(std::int64_t next) { return {{}, next, true, std::nullopt}; }

TEST(SearchResultsCache, EntriesLiveSixHundredSecondsInclusive) {
  FakeClock time;
  SearchResultsCache cache(time.clock());
  const SearchPageRoute cats{"cats", 1};
  cache.store(pageWith(2), cats, AppLanguage::english);
  time.now += 600s;
  EXPECT_TRUE(cache.entry(cats, AppLanguage::english));
  // The entry is now 600.001 seconds old, just past the inclusive limit checked above.
  time.now += 1ms;
  EXPECT_FALSE(cache.entry(cats, AppLanguage::english));
  // Gone for good: reading it again after the clock is set back finds nothing.
  time.now -= 1h;
  EXPECT_FALSE(cache.entry(cats, AppLanguage::english));
}

TEST(SearchResultsCache, EvictsTheLeastRecentlyUsedBeyondTwenty) {
  FakeClock time;
  SearchResultsCache cache(time.clock());
  for (int i = 1; i <= 20; ++i) cache.store(pageWith(i), {"q", i}, AppLanguage::english);
  // Reading counts as use: key 1, the oldest so far, moves to the recent end and leaves key 2 next
  // in line.
  ASSERT_TRUE(cache.entry({"q", 1}, AppLanguage::english));
  // Storing a key that is there replaces it and evicts nothing.
  time.now += 300s;
  cache.store(pageWith(99), {"q", 5}, AppLanguage::english);
  EXPECT_TRUE(cache.entry({"q", 2}, AppLanguage::english));
  EXPECT_EQ(cache.entry({"q", 5}, AppLanguage::english)->nextSearchPage, 99);
  // Keys 2 and 5 were also used since, so the order from the oldest is now 3, 4, 6 and on. The
  // twenty-first key therefore pushes out 3.
  cache.store(pageWith(21), {"q", 21}, AppLanguage::english);
  EXPECT_FALSE(cache.entry({"q", 3}, AppLanguage::english));
  for (int i : {1, 2, 4, 5, 21}) EXPECT_TRUE(cache.entry({"q", i}, AppLanguage::english)) << i;
  // The replaced entry's age started again.
  time.now += 400s;
  // At 700 seconds key 5 is 400 old, counted from its replacement. Key 1 is 700 old and gone
  // although it was read in between: a read renews the order of use, not the age.
  EXPECT_TRUE(cache.entry({"q", 5}, AppLanguage::english));
  EXPECT_FALSE(cache.entry({"q", 1}, AppLanguage::english));
}

TEST(SearchResultsCache, FilterChangesAndInvalidationReachEveryLanguageOfTheRoute) {
  FakeClock time;
  SearchResultsCache cache(time.clock());
  cache.store(pageWith(2), {"q", 1}, AppLanguage::english);
  cache.store(pageWith(2), {"q", 1}, AppLanguage::thai);
  cache.store(pageWith(3), {"q", 2}, AppLanguage::english);
  // The filter is set for one language of the route; the Thai entry for the same search keeps
  // none.
  cache.updateFilter(SearchResultKind::channel, {"q", 1}, AppLanguage::english);
  // Changing the filter of a page that is not stored does nothing and creates no entry.
  cache.updateFilter(SearchResultKind::video, {"other", 1}, AppLanguage::english);
  EXPECT_FALSE(cache.entry({"other", 1}, AppLanguage::english));
  EXPECT_EQ(cache.entry({"q", 1}, AppLanguage::english)->filter, SearchResultKind::channel);
  EXPECT_EQ(cache.entry({"q", 1}, AppLanguage::thai)->filter, std::nullopt);
  // Invalidation takes no language and drops both entries of this route. Page 2 of the same search
  // is another route and stays.
  cache.invalidate({"q", 1});
  EXPECT_FALSE(cache.entry({"q", 1}, AppLanguage::english));
  EXPECT_FALSE(cache.entry({"q", 1}, AppLanguage::thai));
  EXPECT_TRUE(cache.entry({"q", 2}, AppLanguage::english));
}

}  // namespace
}  // namespace Nimbrel::Pages
