// What the browse endpoints make of the platform's answers without asking it: the trending
// selection of an answer's items, the URL resolver's reading of its answer, and the playback
// ratio of the statistics document.
#include "server/content/search/trending.hpp"

#include "lib/json/parse.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/web/api/misc.hpp"
#include "server/web/api/resolved_url.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pavona::ListingItem;

// An item with nothing but its id set, which is all that `ids` reads of a video.
ListingItem video(const std::string& id) {
  Pavona::SearchVideo v;
  v.id = id;
  return v;
}

// A shelf of `count` videos named by the prefix and a number from 0: `shelf("a", 3)` holds a0, a1
// and a2. `numbered` makes the same names, so it gives the expected ids of an opened shelf.
ListingItem shelf(const std::string& prefix, int count) {
  auto category = std::make_shared<Pavona::Category>();
  for (int i = 0; i < count; ++i) category->contents.push_back(video(prefix + std::to_string(i)));
  return category;
}

// The ids of the entries, "!" for an unreadable entry.
std::vector<std::string> ids(const std::vector<ListingItem>& items) {
  std::vector<std::string> out;
  for (const ListingItem& item : items) {
    if (const auto* v = std::get_if<Pavona::SearchVideo>(&item)) {
      out.push_back(v->id);
    } else if (std::holds_alternative<Pavona::ProblematicTimelineItem>(item)) {
      out.push_back("!");
    } else {
      // Other kinds, such as a shelf, channel or hashtag, show as "?", so one wrongly kept in the
      // selection breaks the comparison.
      out.push_back("?");
    }
  }
  return out;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Ten videos are far below the size asked of a shelf among others; being the only item is what
// opens it.
TEST(TrendingEntries, ASingleShelfIsOpenedWhateverItsSize) {
  EXPECT_EQ(ids(Pavona::Trending::trending_entries({shelf("a", 10)})), numbered("a", 10));
}

TEST(TrendingEntries, BesideOtherItemsOnlyLargeShelvesAreOpened) {
  std::vector<std::string> want = {"v"};
  // Of the three shelves only the one of 24 is opened. The one named "edge" holds 23 and pins the
  // limit: a shelf must hold more than 23. The ids follow the order of the items, the lone video
  // first.
  for (const std::string& id : numbered("big", 24)) want.push_back(id);
  EXPECT_EQ(
      ids(Pavona::Trending::trending_entries({video("v"), shelf("small", 10), shelf("big", 24), shelf("edge", 23)})),
      want);
}

TEST(TrendingEntries, KeepsVideosAndUnreadableEntriesEachVideoOnce) {
  auto nested = std::make_shared<Pavona::Category>();
  // The shelf is the only item, so it is opened. From its contents the hashtag, the channel and
  // the inner shelf are dropped, the last without being opened, and the second "a" goes as a
  // repeat. Both unreadable entries stay in their places, which leaves a, !, b, !.
  nested->contents = {video("a"),
                      Pavona::SearchHashtag{"#h", "/hashtag/h", 1, 1},
                      Pavona::ProblematicTimelineItem(std::make_exception_ptr(std::runtime_error("x"))),
                      video("b"),
                      video("a"),
                      Pavona::SearchChannel{},
                      shelf("s", 2),
                      Pavona::ProblematicTimelineItem(std::make_exception_ptr(std::runtime_error("y")))};
  EXPECT_EQ(ids(Pavona::Trending::trending_entries({nested})), (std::vector<std::string>{"a", "!", "b", "!"}));
  EXPECT_TRUE(Pavona::Trending::trending_entries({}).empty());
}

// The resolver's answer and the text to be written for it; `name` becomes the end of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct ResolveCase {
  const char* name;
  std::string answer;
  std::string want;  // the written object
};

class ResolvedUrlReading : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvedUrlReading, WritesTheTargetsIds) {
  // Reading and writing are checked as one path, and the result is compared as text, so the order
  // of the members counts.
  const Pavona::Routes::API::ResolvedUrl resolved =
      Pavona::Routes::API::read_resolved_url(Json::parse_object(GetParam().answer));
  EXPECT_EQ(Pavona::Routes::API::resolved_url_json(resolved), GetParam().want);
}

// The post's params are built from their two ids here, so the case below can expect these ids back
// as `ucid` and `postId`. The same text stands in the answer and in the wanted object, since the
// params must be passed on unchanged.
const std::string kPostParams = Quillon::encode_token(
    boost::json::value{{"56:embedded", {{"2:string", "UCpostchannel"}, {"3:string", "UgkxPostId"}}}});

// Ids the answer lacks are left out of the object, while `params` and `pageType` are written
// regardless, as null and "". A `browseId` starting with UC is repeated as `ucid`; FEtrending is
// not, as it names no channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvedUrlReading,
    testing::Values(
        ResolveCase{
            "Channel",
            R"({"endpoint":{"commandMetadata":{"webCommandMetadata":{"webPageType":"WEB_PAGE_TYPE_CHANNEL"}},)"
            R"("browseEndpoint":{"browseId":"UCabc","params":"EgV2aWRlb3M%3D"}}})",
            R"({"browseId":"UCabc","ucid":"UCabc","params":"EgV2aWRlb3M%3D","pageType":"WEB_PAGE_TYPE_CHANNEL"})"},
        ResolveCase{"Watch",
                    R"({"endpoint":{"commandMetadata":{"webCommandMetadata":{"webPageType":"WEB_PAGE_TYPE_WATCH"}},)"
                    R"("watchEndpoint":{"videoId":"abcdefghijk","playlistId":"PLx","startTimeSeconds":42}}})",
                    R"({"videoId":"abcdefghijk","playlistId":"PLx","startTimeSeconds":42,"params":null,)"
                    R"("pageType":"WEB_PAGE_TYPE_WATCH"})"},
        ResolveCase{"Post",
                    R"({"endpoint":{"commandMetadata":{"webCommandMetadata":{"webPageType":"WEB_PAGE_TYPE_BROWSE"}},)"
                    R"("browseEndpoint":{"browseId":"FEpost_detail","params":")" +
                        kPostParams + R"("}}})",
                    R"({"browseId":"FEpost_detail","ucid":"UCpostchannel","postId":"UgkxPostId","params":")" +
                        kPostParams + R"(","pageType":"WEB_PAGE_TYPE_BROWSE"})"},
        ResolveCase{"BrowseNotAChannel", R"({"endpoint":{"browseEndpoint":{"browseId":"FEtrending"}}})",
                    R"({"browseId":"FEtrending","params":null,"pageType":""})"},
        ResolveCase{"EndpointItself", R"({"endpoint":{"urlEndpoint":{"url":"https://example.org"}}})",
                    R"({"params":null,"pageType":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown page is read without an exception and told apart afterwards by `unknown_page`, unlike
// the answers of `ResolvedUrlFailure`, which cannot be read at all.
TEST(ResolvedUrlReading, TheUnknownPageTypeIsTold) {
  const auto resolved = Pavona::Routes::API::read_resolved_url(Json::parse_object(
      R"({"endpoint":{"commandMetadata":{"webCommandMetadata":{"webPageType":"WEB_PAGE_TYPE_UNKNOWN"}},"urlEndpoint":{}}})"));
  EXPECT_TRUE(Pavona::Routes::API::unknown_page(resolved));
}

struct BadAnswer {
  const char* name;
  std::string answer;
};

class ResolvedUrlFailure : public testing::TestWithParam<BadAnswer> {};

TEST_P(ResolvedUrlFailure, Throws) {
  // The parsing stands inside the checked expression too, so the answer of a new case must be a
  // well-formed JSON object; otherwise the parser's exception would satisfy the test and the
  // reader would not be reached.
  EXPECT_ANY_THROW(Pavona::Routes::API::read_resolved_url(Json::parse_object(GetParam().answer)));
}

// An absent page type is accepted elsewhere, but one of the wrong type throws. The start
// 4294967296 is 2^32, one more than 32 bits can hold, and must be refused rather than wrapped to
// 0. A post needs both ids from its params, so absent params, params without them and params that
// do not decode all fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvedUrlFailure,
    testing::Values(BadAnswer{"NoEndpoint", R"({"responseContext":{}})"},
                    BadAnswer{"PageTypeNotText",
                              R"({"endpoint":{"commandMetadata":{"webCommandMetadata":{"webPageType":3}}}})"},
                    BadAnswer{"BrowseIdNotText", R"({"endpoint":{"browseEndpoint":{"browseId":5}}})"},
                    BadAnswer{"StartBeyond32Bits",
                              R"({"endpoint":{"watchEndpoint":{"videoId":"a","startTimeSeconds":4294967296}}})"},
                    BadAnswer{"PostWithoutParams", R"({"endpoint":{"browseEndpoint":{"browseId":"FEpost_detail"}}})"},
                    BadAnswer{"PostParamsWithoutIds",
                              R"({"endpoint":{"browseEndpoint":{"browseId":"FEpost_detail","params":"CAE%3D"}}})"},
                    BadAnswer{"PostParamsNotBase64",
                              R"({"endpoint":{"browseEndpoint":{"browseId":"FEpost_detail","params":"*!*"}}})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RatioCase {
  const char* name;
  std::string playback;  // the tracker as stored
  std::string want;      // the tracker after the update
};

class PlaybackRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(PlaybackRatio, IsWrittenIntoTheDocument) {
  Pavona::Statistics::InstanceStatistics statistics(0);
  statistics.store("playback", Json::parse(GetParam().playback));
  Pavona::Routes::API::V1::Misc::update_playback_ratio(statistics);
  // Taken after the update, so it shows the tracker as rewritten. Boost.JSON does not count an
  // integer equal to a double, so a wanted ratio of 1 asks for an integer and counters of 0.0 must
  // stay doubles.
  const boost::json::value& stored = statistics.document().at("playback");
  EXPECT_EQ(stored, Json::parse(GetParam().want));
  // Storing the ratio must not disturb the order of the document, which still begins with its
  // version.
  EXPECT_EQ(statistics.document().begin()->key(), "version");
}

// An empty tracker stays empty. Otherwise the ratio is successful by total, rounded to hundredths:
// 2/3 becomes 0.67. A total of zero, integer or double, gives 1 and no division, and a ratio the
// tracker lacked is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackRatio,
    testing::Values(RatioCase{"Empty", "{}", "{}"},
                    RatioCase{"TwoOfThree", R"({"totalRequests":3,"successfulRequests":2,"ratio":0.0})",
                              R"({"totalRequests":3,"successfulRequests":2,"ratio":0.67})"},
                    RatioCase{"NoneCounted", R"({"totalRequests":0,"successfulRequests":0,"ratio":0.0})",
                              R"({"totalRequests":0,"successfulRequests":0,"ratio":1})"},
                    RatioCase{"FloatZero", R"({"totalRequests":0.0,"successfulRequests":0.0})",
                              R"({"totalRequests":0.0,"successfulRequests":0.0,"ratio":1})"},
                    // 1/8 = 0.125: the half goes to the even hundredth.
                    RatioCase{"HalfToEven", R"({"totalRequests":8,"successfulRequests":1,"ratio":0.0})",
                              R"({"totalRequests":8,"successfulRequests":1,"ratio":0.12})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only an entirely empty tracker is passed over. One that has `totalRequests` but no
// `successfulRequests` is an error, not a count of zero.
TEST(PlaybackRatio, ATrackerWithoutItsCountersFails) {
  Pavona::Statistics::InstanceStatistics statistics(0);
  statistics.store("playback", Json::parse(R"({"totalRequests":3})"));
  EXPECT_ANY_THROW(Pavona::Routes::API::V1::Misc::update_playback_ratio(statistics));
}

}  // namespace
