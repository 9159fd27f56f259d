/*
 * Checks the requests that channel tabs send and how the answers are read. The first tests need no
 * network: they compare tokens from the code under test with tokens assembled here from written
 * JSON. The tests built on the fixture first queue answers for a fake platform, then run a fetch
 * coroutine to its end, and last compare the items it gave and the request bodies the platform
 * recorded. The closing test runs fetches while the blocking pool is held, to show where the
 * reading of a page takes place.
 */
#include "server/content/channels/tabs.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/token.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace BackendTest;
using Pavona::AboutChannel;
using Pavona::ExtractedItems;
using Pavona::Core::Task;
namespace Tabs = Pavona::Channel::Tabs;

namespace {

// Writes the token's decoded fields as JSON text, so that a test can search for a run of nested
// keys. A decoded key has the field number, the field's place in its message counted from 0, and
// the type, as in "3:1:base64"; the keys given for encoding leave the place out.
std::string decoded(const std::string& token) {
  return Json::write(Quillon::Any::cast_json(Quillon::decode_token(token)));
}

// The token of a tab object given in its written form, wrapped as the platform expects:
// the selection message as form-encoded Base64 text inside the channel's browse message.
std::string expected_token(const std::string& ucid, const std::string& tab_json) {
  // Built from the inside out: the selection has to be encoded to text before it can be a string
  // field of the browse message, and that message is then encoded again as a whole.
  boost::json::object selection;
  selection["3:embedded"] = Json::parse(tab_json);
  boost::json::object inner;
  inner["110:embedded"] = selection;
  boost::json::object browse;
  browse["2:string"] = ucid;
  browse["3:string"] = Quillon::encode_token(inner);
  boost::json::object outer;
  outer["80226972:embedded"] = browse;
  return Quillon::encode_token(outer);
}

// The code goes in twice, once under the sort key and once as field 3 of the order message. The
// text in z is left without its closing brace on purpose of reuse: the first use closes it at
// once, the second adds field 3 before closing. With "15:embedded", "4:varint", "8:embedded" and
// 2, field 15 holds field 2, then 4 with the value 2, then 8 whose field 3 is 2 as well.
std::string tab_json(const char* field, const char* sort_key, const char* order_key, std::int64_t code) {
  const std::string z = R"({"1:string":"00000000-0000-0000-0000-000000000000")";
  const std::string s = std::to_string(code);
  return std::string(R"({")") + field + R"(":{"2:embedded":)" + z + R"(},")" + sort_key + R"(":)" + s + R"(,")" +
         order_key + R"(":)" + z + R"(,"3:varint":)" + s + "}}}";
}

TEST(ChannelTabs, TheTokenHoldsTheChannelAndTheTabSelection) {
  const std::string token = Tabs::make_initial_videos_ctoken("UCabc", "popular");
  EXPECT_EQ(token, expected_token("UCabc", tab_json("15:embedded", "4:varint", "8:embedded", 2)));
  // The selection travels as text inside the outer message, its padding form-encoded.
  const std::string fields = decoded(token);
  // The run starts at the channel id and goes down to field 15, so it fixes both the nesting and
  // the order of the fields. The type base64 shows that field 3 was itself text that decodes to a
  // message.
  EXPECT_NE(fields.find(R"("2:0:string":"UCabc","3:1:base64":{"110:0:embedded":{"3:0:embedded":{"15:0:embedded":)"),
            std::string::npos);
  EXPECT_EQ(token.find('='), std::string::npos);
}

// One sort word with the code expected from each of the two tables. Shorts have no column of their
// own, as they are checked against the video codes.
struct SortCase {
  std::string sort;
  std::int64_t videos;
  std::int64_t livestreams;
};

class TabOrders : public testing::TestWithParam<SortCase> {};

// Checks each code alone and then inside the tokens of three tabs. The tabs differ in more than
// their own field number: livestreams keep the sort code in field 5 where the others use 4, and
// shorts keep the order message in field 7 where the others use 8.
TEST_P(TabOrders, ChooseTheirOrderCodes) {
  const SortCase& c = GetParam();
  EXPECT_EQ(Tabs::sort_options_videos_short(c.sort), c.videos);
  EXPECT_EQ(Tabs::sort_options_livestreams(c.sort), c.livestreams);
  EXPECT_EQ(Tabs::make_initial_videos_ctoken("UCabc", c.sort),
            expected_token("UCabc", tab_json("15:embedded", "4:varint", "8:embedded", c.videos)));
  EXPECT_EQ(Tabs::channel_ctoken_wrap("UCabc", Tabs::shorts_tab(c.sort)),
            expected_token("UCabc", tab_json("10:embedded", "4:varint", "7:embedded", c.videos)));
  EXPECT_EQ(Tabs::channel_ctoken_wrap("UCabc", Tabs::livestreams_tab(c.sort)),
            expected_token("UCabc", tab_json("14:embedded", "5:varint", "8:embedded", c.livestreams)));
}

// The last two rows fix the fallback: an unknown word and an empty one both get the codes of
// "newest", 4 and 12.
INSTANTIATE_TEST_SUITE_P(Sorts, TabOrders,
                         testing::Values(SortCase{"newest", 4, 12}, SortCase{"popular", 2, 14},
                                         SortCase{"oldest", 5, 13}, SortCase{"title", 4, 12}, SortCase{"", 4, 12}));

// An order without params gives an empty string, not a default order. The playlists request then
// leaves the field out, as OtherTabsAskByIdAndParams checks with the same word.
TEST(ChannelTabs, PlaylistOrdersShareTheirParams) {
  EXPECT_EQ(Pavona::channel_playlists_params("last"), "EglwbGF5bGlzdHMYBCABMAHyBgQKAkIA");
  EXPECT_EQ(Pavona::channel_playlists_params("last_added"), Pavona::channel_playlists_params("last"));
  EXPECT_EQ(Pavona::channel_playlists_params("oldest_created"), "EglwbGF5bGlzdHMYAiABMAHyBgQKAkIA");
  EXPECT_EQ(Pavona::channel_playlists_params("newest"), "EglwbGF5bGlzdHMYAyABMAHyBgQKAkIA");
  EXPECT_EQ(Pavona::channel_playlists_params("title"), "");
}

// A continuation answer with these video ids and, when given, a next token.
std::string page(const std::vector<std::string>& ids, const std::string& next = "") {
  // Ids and the token are pasted in unescaped, so they must hold no quotes or backslashes. A comma
  // goes in only when something is already there, which keeps the array valid with no ids, with no
  // token or with neither.
  std::string items;
  for (const std::string& id : ids) {
    if (!items.empty()) items += ",";
    items += R"({"richItemRenderer":{"content":{"videoRenderer":{"videoId":")" + id + R"("}}}})";
  }
  if (!next.empty()) {
    if (!items.empty()) items += ",";
    items +=
        R"({"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":")" + next + R"("}}}})";
  }
  return R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)" + items + "]}}]}";
}

// Runs the fetches against a fake platform. A test calls serve before it fetches, and reads the
// recorded requests afterwards.
class TabPages : public Fixture {
 protected:
  // Answers the POSTs in turn with `answers`, the last one again when they run out.
  void serve(std::vector<std::string> answers) {
    // The handler goes on answering after this function has returned, so it shares ownership of
    // the queue. A queue captured by value would be const inside the lambda and could not be
    // popped.
    auto queue = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
    start_platform([queue](const Recorded&) {
      // Copied out before the pop, which destroys the element. The list given to serve must hold
      // at least one body, since front on an empty deque is undefined.
      std::string body = queue->front();
      if (queue->size() > 1) queue->pop_front();
      return Reply{answer(body, "Content-Type: application/json\r\n")};
    });
  }

  // The body of the request with this index, counted from 0 in the order sent.
  boost::json::object sent(std::size_t i) const { return Json::parse_object(platform_->requests().at(i).body); }

  // A video becomes its id and channel id, as in "v1/UCabc", and a channel its id alone; other
  // kinds of item are left out. The renderers made by page name no channel, so the part after the
  // slash shows that the fetch filled in the channel it was asked for.
  static std::vector<std::string> ids(const ExtractedItems& page) {
    std::vector<std::string> out;
    for (const Pavona::ListingItem& item : page.items) {
      if (const auto* video = std::get_if<Pavona::SearchVideo>(&item)) out.push_back(video->id + "/" + video->ucid);
      if (const auto* channel = std::get_if<Pavona::SearchChannel>(&item)) out.push_back(channel->ucid);
    }
    return out;
  }

  static AboutChannel make_channel() {
    AboutChannel channel;
    channel.ucid = "UCabc";
    channel.author = "Author";
    return channel;
  }

  AboutChannel channel_ = make_channel();
};

// Without a given token the first request carries one made from the channel and the sort. Its
// answer names "second", which the next request sends. The result joins both pages and hands on
// "third" without following it, so there are exactly two requests.
TEST_F(TabPages, AVideoTabReadsASecondPageWhenTheFirstHasANextToken) {
  serve({page({"v1", "v2"}, "second"), page({"v3"}, "third")});
  const ExtractedItems got = TestSupport::run([this]() -> Task<ExtractedItems> {
    ExtractedItems items = co_await Tabs::get_60_videos(platform_pool(), channel_, std::nullopt, "oldest");
    co_return items;
  });
  EXPECT_EQ(ids(got), (std::vector<std::string>{"v1/UCabc", "v2/UCabc", "v3/UCabc"}));
  EXPECT_EQ(got.continuation, "third");
  ASSERT_EQ(platform().requests().size(), 2u);
  EXPECT_EQ(sent(0).at("continuation").as_string(), Tabs::make_initial_videos_ctoken("UCabc", "oldest"));
  EXPECT_EQ(sent(1).at("continuation").as_string(), "second");
  EXPECT_FALSE(sent(0).contains("browseId"));
}

// A given token is sent as it stands, in place of one made from the sort. Had a second page been
// asked for, the queue would have repeated its answer and the request count would be 2.
TEST_F(TabPages, APageWithoutNextTokenIsReturnedAlone) {
  serve({page({"l1"})});
  const ExtractedItems got = TestSupport::run([this]() -> Task<ExtractedItems> {
    ExtractedItems items =
        co_await Tabs::get_60_livestreams(platform_pool(), channel_, std::string("given token"), "popular");
    co_return items;
  });
  EXPECT_EQ(ids(got), (std::vector<std::string>{"l1/UCabc"}));
  EXPECT_EQ(got.continuation, std::nullopt);
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(sent(0).at("continuation").as_string(), "given token");
}

// The answer does name a next token, so the single request shows that shorts stop after one page
// and pass the token on.
TEST_F(TabPages, ShortsReadOnePage) {
  serve({page({"s1"}, "more")});
  const ExtractedItems got = TestSupport::run([this]() -> Task<ExtractedItems> {
    ExtractedItems items = co_await Tabs::get_shorts(platform_pool(), channel_, std::nullopt, "newest");
    co_return items;
  });
  EXPECT_EQ(got.continuation, "more");
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(sent(0).at("continuation").as_string(), Tabs::channel_ctoken_wrap("UCabc", Tabs::shorts_tab("newest")));
}

// One queued answer serves all four fetches, because the last body is repeated.
TEST_F(TabPages, OtherTabsAskByIdAndParams) {
  serve({page({"p1"})});
  TestSupport::run([this]() -> Task<void> {
    co_await Pavona::fetch_channel_playlists(platform_pool(), "UCabc", "Author", std::nullopt, "last_added");
    co_await Pavona::fetch_channel_playlists(platform_pool(), "UCabc", "Author", std::nullopt, "title");
    co_await Pavona::fetch_channel_courses(platform_pool(), "UCabc", "Author", std::nullopt);
    co_await Pavona::fetch_channel_podcasts(platform_pool(), "UCabc", "Author", std::string("token"));
  });
  ASSERT_EQ(platform().requests().size(), 4u);
  // Written back as JSON, the value keeps its quotes, hence the quoted text on the right.
  EXPECT_EQ(Json::write(sent(0).at("params")), R"("EglwbGF5bGlzdHMYBCABMAHyBgQKAkIA")");
  EXPECT_EQ(sent(0).at("browseId").as_string(), "UCabc");
  // The order "title" has no params, and the field is then absent, not sent empty.
  EXPECT_FALSE(sent(1).contains("params"));
  EXPECT_EQ(sent(2).at("params").as_string(), "Egdjb3Vyc2Vz8gYFCgPCAQA%3D");
  // A given token takes the place of the browse id.
  EXPECT_EQ(sent(3).at("continuation").as_string(), "token");
  EXPECT_FALSE(sent(3).contains("browseId"));
}

// The page mixes a channel, a video, a shelf holding a channel and a next token. The video is
// dropped, and the shelved channel is lifted into the flat list in its place on the page.
TEST_F(TabPages, RelatedChannelsKeepOnlyChannelsTheirShelvesIncluded) {
  serve({R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[
    {"gridChannelRenderer":{"channelId":"UCrelated","title":{"simpleText":"Related"},
      "thumbnail":{"thumbnails":[{"url":"//a"}]}}},
    {"richItemRenderer":{"content":{"videoRenderer":{"videoId":"notachannel"}}}},
    {"itemSectionRenderer":{"contents":[{"shelfRenderer":{"title":{"simpleText":"Featured"},"content":
      {"horizontalListRenderer":{"items":[{"gridChannelRenderer":{"channelId":"UCshelved","title":{"simpleText":"Shelved"},
      "thumbnail":{"thumbnails":[{"url":"//b"}]}}}]}}}}]}},
    {"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"next"}}}}]}}]})"});
  const auto got =
      TestSupport::run([this]() -> Task<std::pair<std::vector<Pavona::SearchChannel>, std::optional<std::string>>> {
        auto related = co_await Pavona::fetch_related_channels(platform_pool(), channel_, std::nullopt);
        co_return related;
      });
  ASSERT_EQ(got.first.size(), 2u);
  EXPECT_EQ(got.first[0].ucid, "UCrelated");
  EXPECT_EQ(got.first[1].ucid, "UCshelved");
  EXPECT_EQ(got.second, "next");
  EXPECT_EQ(sent(0).at("params").as_string(), "EghjaGFubmVscw%3D%3D");
  EXPECT_EQ(sent(0).at("browseId").as_string(), "UCabc");
}

// Each tab's page is read on the blocking pool: with the pool held the fetch waits for it while
// the loop goes on, and once the pool is let go it gives the page as before.
TEST_F(TabPages, OtherTabsAreReadOnTheBlockingPool) {
  serve({page({"p1", "p2"}, "more")});
  using Fetch = std::function<Task<ExtractedItems>()>;
  // Gives every fetch the same return type so that one loop can run them. Related channels come as
  // a pair, of which only the token is carried over, with an empty item list.
  const std::pair<const char*, Fetch> fetches[] = {
      {"playlists",
       [this] { return Pavona::fetch_channel_playlists(platform_pool(), "UCabc", "Author", std::nullopt, "newest"); }},
      {"podcasts", [this] { return Pavona::fetch_channel_podcasts(platform_pool(), "UCabc", "Author", std::nullopt); }},
      {"releases",
       [this] { return Pavona::fetch_channel_releases(platform_pool(), "UCabc", "Author", std::string("token")); }},
      {"related channels",
       [this]() -> Task<ExtractedItems> {
         auto related = co_await Pavona::fetch_related_channels(platform_pool(), channel_, std::nullopt);
         co_return ExtractedItems{{}, related.second};
       }},
  };
  for (const auto& [name, fetch] : fetches) {
    SCOPED_TRACE(name);
    // The fetch must get as far as the pool, must not finish while the pool is held, and must
    // finish after the release. The first check matters because a fetch stuck earlier would also
    // pass the second.
    const auto [run, got] = TestSupport::run_held(fetch);
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the page was read while the blocking pool was held";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(got.continuation, "more");
    // Compared as a string_view because name is a plain char pointer, and comparing pointers would
    // not compare the text.
    if (std::string_view(name) != "related channels") {
      EXPECT_EQ(ids(got), (std::vector<std::string>{"p1/UCabc", "p2/UCabc"}));
    }
  }
}

}  // namespace
