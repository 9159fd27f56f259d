/*
 * Runs text searches, channel searches, trending and hashtag fetches against a scripted platform
 * and checks two things: the listing items that come back and the requests that went out. Each
 * test first installs the answers through serve or start_platform, then drives the code with
 * TestSupport::run, and last reads the recorded requests in the order they arrived. The request
 * log grows for the whole length of a test, so later steps look at its last entry or subtract an
 * earlier count. Tokens inside request bodies are compared after decoding, as JSON text.
 */
#include "server/content/search/processors.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/hashtag.hpp"
#include "server/content/search/query.hpp"
#include "server/content/search/trending.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace BackendTest;
using Pavona::Core::Task;
using Pavona::Search::ChannelSearchException;
using Pavona::Search::Query;
using Pavona::Search::Results;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// A search answer: a shelf, two videos and a channel, then a continuation entry.
const char* const kSearchAnswer = R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":
  {"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[
    {"shelfRenderer":{"title":{"simpleText":"Shelf"},"content":{"verticalListRenderer":{"items":[
      {"videoRenderer":{"videoId":"shelfvideo1","title":{"simpleText":"In the shelf"}}}]}}}},
    {"videoRenderer":{"videoId":"aaaaaaaaaaa","title":{"simpleText":"First"}}},
    {"channelRenderer":{"channelId":"UCchannel","title":{"simpleText":"A channel"},
      "thumbnail":{"thumbnails":[{"url":"//yt3.ggpht.com/a"}]}}},
    {"videoRenderer":{"videoId":"bbbbbbbbbbb","title":{"simpleText":"Second"}}}]}},
  {"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"next"}}}}]}}}}})";

// What a channel's search answers: one video without a channel of its own.
const char* const kChannelSearchAnswer = R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":
  {"continuationItems":[{"itemSectionRenderer":{"contents":[
    {"videoRenderer":{"videoId":"ccccccccccc","title":{"simpleText":"Found"}}}]}}]}}]})";

// The id is put where a channel search reads it: in the header object of the page's ytInitialData
// script. It is pasted in without escaping, so an id with a quote or backslash would break the
// JSON.
std::string page_with_channel_id(const std::string& id) {
  return "<html><script>var ytInitialData = {\"header\":{\"c4TabbedHeaderRenderer\":{\"channelId\":\"" + id +
         "\"}}};</script></html>";
}

// Keeps videos and channels in the order of the results and silently passes over other kinds of
// item. Results that hold the subscription alternative, a list of ChannelVideo, make std::get
// throw std::bad_variant_access.
std::vector<std::string> ids(const Results& results) {
  std::vector<std::string> out;
  for (const Pavona::ListingItem& item : std::get<std::vector<Pavona::ListingItem>>(results)) {
    if (const auto* video = std::get_if<Pavona::SearchVideo>(&item)) out.push_back(video->id);
    if (const auto* channel = std::get_if<Pavona::SearchChannel>(&item)) out.push_back(channel->ucid);
  }
  return out;
}

// A member that is missing, or is not a string, throws and so fails the test that asked for it.
std::string body_member(const Recorded& request, const char* name) {
  return std::string(Json::parse_object(request.body).at(name).as_string());
}

// The fields of a token as JSON.
std::string decoded(const std::string& token) {
  // Each key reads as field number, position within its message, and type: "9:1:varint" is field
  // 9, second in its message, a varint. A change in field order therefore fails a comparison just
  // as a changed value does.
  return Json::write(Quillon::Any::cast_json(Quillon::decode_token(token)));
}

// Each test starts the platform before its first search, because the client pool handed to the
// code under test talks to it.
class Searches : public Fixture {
 protected:
  // Answers GETs by path from `pages` ((status, body); 404 for the rest) and every POST
  // with `api_answer`.
  void serve(const std::map<std::string, std::pair<int, std::string>>& pages, const std::string& api_answer) {
    // The handler holds its own copies of both arguments, since it is called long after serve has
    // returned and the braced temporaries passed by the tests are gone.
    start_platform([pages, api_answer](const Recorded& request) {
      // POSTs are answered before any path is looked at, so the search and browse endpoints give
      // the same text. Tests that care which one was asked must check the target.
      if (request.method == "POST") return Reply{answer(api_answer, "Content-Type: application/json\r\n")};
      auto found = pages.find(request.target);
      if (found == pages.end()) return Reply{answer("not here", "", 404)};
      // A listed page keeps its own status, so a test can serve a body with a 404 and see whether
      // the body is still read.
      return Reply{answer(found->second.second, "Content-Type: text/html\r\n", found->second.first)};
    });
  }

  // Goes the way of a real request: the query string is parsed, Query picks out what it
  // understands, and the search runs to its end before this returns. That is why the lambda may
  // hold the query by reference.
  Results search(const std::string& query_string, Query::Type type = Query::Type::Regular) {
    Pavona::Web::QueryParams params = Pavona::Web::QueryParams::parse(query_string);
    const Query query(params, type);
    return TestSupport::run([&]() -> Task<Results> {
      Results results = co_await query.process(platform_pool());
      co_return results;
    });
  }

  // The whole log since the platform started, as entries like "GET /user/someone". Comparing the
  // full list also proves that no further request was made.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const Recorded& request : platform_->requests()) out.push_back(request.method + " " + request.target);
    return out;
  }
};

// The shelf's video shelfvideo1 must be missing from the result while the channel between the two
// plain videos stays in its place.
TEST_F(Searches, RegularSearchSendsTheParamsAndDropsShelves) {
  serve({}, kSearchAnswer);
  EXPECT_EQ(ids(search("q=cats")), (std::vector<std::string>{"aaaaaaaaaaa", "UCchannel", "bbbbbbbbbbb"}));
  // An ASSERT, because the next line indexes the first request and must not run on an empty log.
  ASSERT_EQ(platform().requests().size(), 1u);
  const Recorded& sent = platform().requests()[0];
  EXPECT_EQ(sent.target, "/youtubei/v1/search?prettyPrint=false");
  EXPECT_EQ(body_member(sent, "query"), "cats");
  EXPECT_EQ(body_member(sent, "params"), "8AEB");

  // The filter word leaves the text and turns up as the nested 1 in field 2, while page 2 turns up
  // as the offset 20 in field 9.
  search("q=cats+type:video&page=2");
  EXPECT_EQ(decoded(body_member(platform().requests().back(), "params")),
            R"({"2:0:embedded":{"2:0:varint":1},"9:1:varint":20,"30:2:varint":1})");
}

TEST_F(Searches, OnlyFilterWordsMeanNoRequestAtAll) {
  serve({}, kSearchAnswer);
  EXPECT_TRUE(std::get<std::vector<Pavona::ListingItem>>(search("q=type:video+sort:views")).empty());
  // The plus sign decodes to a space, which is trimmed away, leaving an empty text.
  EXPECT_TRUE(std::get<std::vector<Pavona::ListingItem>>(search("q=+")).empty());
  // Here the text "news" does remain, but a subscription search without a user has nothing to look
  // in. Its empty list is of ChannelVideo, so the other std::get would throw.
  EXPECT_TRUE(std::get<std::vector<Pavona::ChannelVideo>>(search("q=news+subscriptions:yes")).empty());
  EXPECT_TRUE(platform().requests().empty());
}

TEST_F(Searches, AChannelThePlatformKnowsByIdIsSearchedWithoutReadingItsPage) {
  // The page holds no id at all, so the UCknown found in the token below can only come from the
  // request: a 200 for this path is enough.
  serve({{"/channel/UCknown", {200, "<html></html>"}}}, kChannelSearchAnswer);
  EXPECT_EQ(ids(search("q=found&channel=UCknown&page=3")), (std::vector<std::string>{"ccccccccccc"}));
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /channel/UCknown", "POST /youtubei/v1/browse?prettyPrint=false"}));
  const std::string token = body_member(platform().requests().back(), "continuation");
  // Page 3 becomes 60 in the innermost message, and page 1 becomes 0 in the next test, which is 30
  // results a page: (3 - 1) * 30 = 60.
  EXPECT_EQ(decoded(token),
            R"({"80226972:0:embedded":{"2:0:string":"UCknown","3:1:base64":{"2:0:string":"search",)"
            R"("6:1:varint":1,"7:2:varint":1,"12:3:varint":1,"15:4:base64":{"3:0:varint":60},"23:5:varint":0},)"
            R"("11:2:string":"found","35:3:string":"browse-feedUCknownsearch"}})");
}

// The paths are tried in the order /channel/, /user/, /c/, and the first page that settles the id
// ends the walk, so /c/someone is not asked for.
TEST_F(Searches, TheIdComesFromTheUserPageThenTheNamedPage) {
  serve({{"/user/someone", {200, page_with_channel_id("UCfromuser")}},
         {"/c/named", {404, page_with_channel_id("UCfromname")}}},
        kChannelSearchAnswer);
  search("q=found&channel=someone");
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /channel/someone", "GET /user/someone",
                                                 "POST /youtubei/v1/browse?prettyPrint=false"}));
  EXPECT_NE(decoded(body_member(platform().requests().back(), "continuation")).find("\"2:0:string\":\"UCfromuser\""),
            std::string::npos);

  // The log still holds the first search's requests, so only its last entry, this search's POST,
  // is examined.
  search("q=found&channel=named&page=1");
  const std::string token = body_member(platform().requests().back(), "continuation");
  EXPECT_NE(decoded(token).find("\"2:0:string\":\"UCfromname\""), std::string::npos);
  EXPECT_NE(decoded(token).find("{\"3:0:varint\":0}"), std::string::npos);
}

TEST_F(Searches, AChannelWithoutAHeaderCannotBeSearched) {
  serve({{"/c/nobody", {200, "<html>no data</html>"}}}, kChannelSearchAnswer);
  // Caught by hand and not with EXPECT_THROW because the exception's channel is checked too. If
  // nothing is thrown, FAIL leaves the test at once.
  try {
    search("q=x&channel=nobody");
    FAIL() << "no error";
  } catch (const ChannelSearchException& e) {
    EXPECT_EQ(e.channel(), "nobody");
  }
  // All three paths were tried and no POST followed: without an id the search ends before the
  // platform's API is asked.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /channel/nobody", "GET /user/nobody", "GET /c/nobody"}));
}

// The parameter is decoded first and encoded again for the path. A bare slash, question mark or
// line break would change the path, start a query or end the request line.
TEST_F(Searches, TheChannelTextCannotLeaveItsPathSegment) {
  serve({{"/channel/a%2F..%3Fx%3D1%0D%0AHost%3A%20evil%20@h", {200, ""}}}, kChannelSearchAnswer);
  search("q=x&channel=a%2F..%3Fx%3D1%0D%0AHost%3A+evil+%40h");
  // The encoding is the path's own and not a copy of the input: the space arrives as a plus and
  // leaves as %20, and the at sign arrives as %40 and leaves bare.
  EXPECT_EQ(targets().front(), "GET /channel/a%2F..%3Fx%3D1%0D%0AHost%3A%20evil%20@h");
  // Inside the token the text stands decoded, with real line breaks that the JSON writer shows as
  // \r\n.
  const std::string token = body_member(platform().requests().back(), "continuation");
  EXPECT_NE(decoded(token).find("a/..?x=1\\r\\nHost: evil @h"), std::string::npos);
}

// Two searches asked at once share one platform read when everything the platform is asked is
// the same (the text in either parameter, page, filters, region); once answered, the same
// search asks again.
TEST_F(Searches, SearchesAskedTogetherShareOneReadOfTheSameQuestion) {
  serve({}, kSearchAnswer);
  struct Case {
    std::string first, second;
    std::optional<std::string> second_region;
    std::size_t reads;
  };
  const Case cases[] = {{"q=cats", "q=cats", std::nullopt, 1},        {"q=cats", "search_query=cats", std::nullopt, 1},
                        {"q=cats", "q=cats&page=2", std::nullopt, 2}, {"q=cats", "q=cats+type:video", std::nullopt, 2},
                        {"q=cats", "q=dogs", std::nullopt, 2},        {"q=cats", "q=cats", std::string("DE"), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second + " " + c.second_region.value_or("-"));
    // The log runs on over all the cases, so each case counts only the requests made after this
    // point.
    const std::size_t before = platform().requests().size();
    Pavona::Web::QueryParams first_params = Pavona::Web::QueryParams::parse(c.first);
    Pavona::Web::QueryParams second_params = Pavona::Web::QueryParams::parse(c.second);
    // Both queries live outside the coroutine and so outlast the two searches that work on them.
    const Query first(first_params, Query::Type::Regular);
    const Query second(second_params, Query::Type::Regular, c.second_region);
    const auto [a, b] = TestSupport::run([&]() -> Task<std::pair<Results, Results>> {
      // The && operator awaits both searches at once, so the second asks while the first is still
      // waiting. Awaiting them one after the other would give two reads in each case.
      auto both = first.process(platform_pool()) && second.process(platform_pool());
      auto [x, y] = co_await std::move(both);
      co_return std::make_pair(std::move(x), std::move(y));
    });
    // Every POST gets the same answer, so equal ids do not prove sharing; the request count on the
    // next line does.
    EXPECT_EQ(ids(a), ids(b));
    EXPECT_EQ(platform().requests().size() - before, c.reads);
  }
  // The same search was answered in the cases above, so exactly one more request shows that a
  // finished answer is not kept for later callers.
  const std::size_t before = platform().requests().size();
  search("q=cats");
  EXPECT_EQ(platform().requests().size(), before + 1);
}

// The same of trending selections: the region in any letter case, "gaming" in any case, any
// other type for the live tab; once answered, the platform's new list is read.
TEST_F(Searches, TrendingAskedTogetherSharesOneReadOfTheSameSelection) {
  // The handler shares this string through the pointer, so the test can change the platform's
  // answer while it is running. The serve helper copies its text and could not do that.
  auto answer_text = std::make_shared<std::string>(kSearchAnswer);
  start_platform(
      [answer_text](const Recorded&) { return Reply{answer(*answer_text, "Content-Type: application/json\r\n")}; });
  using Entries = std::shared_ptr<const std::vector<Pavona::ListingItem>>;
  auto fetch = [&](const std::string& type, const std::string& region) {
    return Pavona::Trending::shared_fetch(platform_pool(), type, region);
  };
  struct Case {
    std::string type, region, other_type, other_region;
    std::size_t reads;
  };
  // "Livestreams" and "Default" share a read with the empty type, and "GAMING" with "gaming",
  // while a different region or a switch to gaming costs a second read.
  const Case cases[] = {
      {"", "us", "", "US", 1},       {"", "us", "Livestreams", "uS", 1},  {"gaming", "us", "GAMING", "US", 1},
      {"", "us", "gaming", "us", 2}, {"Gaming", "de", "Gaming", "us", 2}, {"", "de", "Default", "DE", 1}};
  // Trending leaves out the channel that an ordinary search of the same answer lists.
  const std::vector<std::string> listed = {"aaaaaaaaaaa", "bbbbbbbbbbb"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.region + " / " + c.other_type + " " + c.other_region);
    const std::size_t before = platform().requests().size();
    const auto [a, b] = TestSupport::run([&]() -> Task<std::pair<Entries, Entries>> {
      auto both = fetch(c.type, c.region) && fetch(c.other_type, c.other_region);
      auto [x, y] = co_await std::move(both);
      co_return std::make_pair(std::move(x), std::move(y));
    });
    EXPECT_EQ(ids(Results(*a)), listed);
    EXPECT_EQ(ids(Results(*b)), listed);
    EXPECT_EQ(platform().requests().size() - before, c.reads);
  }
  // The platform's list changes: the next fetch reads and shows it.
  *answer_text = kChannelSearchAnswer;
  // This selection was already fetched in the cases above, so the new id proves that the old list
  // is not served again.
  const Entries changed = TestSupport::run([&]() -> Task<Entries> { co_return co_await fetch("", "us"); });
  EXPECT_EQ(ids(Results(*changed)), std::vector<std::string>{"ccccccccccc"});
}

// Trending and hashtag pages are read on the blocking pool: with the pool held a fetch waits for
// it while the loop goes on, and once the pool is let go it gives the list as before.
TEST_F(Searches, TrendingAndHashtagPagesAreReadOnTheBlockingPool) {
  serve({}, kSearchAnswer);
  using Fetch = std::function<Task<std::vector<Pavona::ListingItem>>()>;
  // Each entry is a function that makes a new task, because a task can be awaited only once and
  // the trending fetch runs twice.
  const std::pair<const char*, Fetch> fetches[] = {
      {"trending", [this] { return Pavona::Trending::fetch(platform_pool(), "", "us"); }},
      {"hashtag", [this] { return Pavona::Hashtag::fetch_page(platform_pool(), "tag", 1, std::nullopt); }},
  };
  // The same answer gives different lists: the hashtag page keeps the channel, trending drops it.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"trending", {"aaaaaaaaaaa", "bbbbbbbbbbb"}}, {"hashtag", {"aaaaaaaaaaa", "UCchannel", "bbbbbbbbbbb"}}};
  // A first fetch opens the connection, whose set-up also uses the pool.
  TestSupport::run([&]() -> Task<void> { co_await fetches[0].second(); });
  for (const auto& [name, fetch] : fetches) {
    SCOPED_TRACE(name);
    auto [run, got] = TestSupport::run_held(fetch);
    // Without this check, a fetch that stalled before it got to the pool would also pass the next
    // one.
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the page was read while the blocking pool was held";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(ids(Results(std::move(got))), expected.at(name));
  }
}

}  // namespace
