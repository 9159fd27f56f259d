// The browse endpoints of the JSON API from the server program in front of the fake platform:
// search, suggestions, trending, hashtag, URL resolution, popular and statistics. What the
// answers must hold is read from the recordings themselves (any folder in their format);
// exchanges no recording holds come from tests/fixtures/platform-handmade.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/hashtag.hpp"
#include "tests/server/web/api/handmade_server.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace {

using boost::json::value;
using TestSupport::PlatformExchange;

// The member at `path` (names and indices), or nullptr when any step is missing.
const value* dig(const value& v, std::initializer_list<std::variant<const char*, std::size_t>> path) {
  // An empty path returns `v` itself. The pointer returned points into `v`, so it is good only
  // while `v` lives and stays unchanged.
  const value* at = &v;
  for (const auto& step : path) {
    if (const auto* key = std::get_if<const char*>(&step)) {
      if (!at->is_object()) return nullptr;
      // `if_contains` gives nullptr for an absent name, which the check at the end of the step
      // turns into the result before the next step could use it.
      at = at->get_object().if_contains(*key);
    } else {
      const std::size_t index = std::get<std::size_t>(step);
      // The size is compared before the index is used, because `operator[]` of the array does no
      // checking of its own that a caller may rely on.
      if (!at->is_array() || at->get_array().size() <= index) return nullptr;
      at = &at->get_array()[index];
    }
    if (!at) return nullptr;
  }
  return at;
}

// The string at `path`, or "" when a step is missing or the value there is no string. Comparing
// two results therefore counts "absent on both sides" as equal, and cannot tell an absent member
// from an empty one.
std::string text_at(const value& v, std::initializer_list<std::variant<const char*, std::size_t>> path) {
  const value* found = dig(v, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// Every recorded exchange whose request satisfies `wanted`, over all cases.
template <class Wanted>
std::vector<PlatformExchange> recorded(Wanted wanted) {
  const TestSupport::PlatformFixtures fixtures;
  std::vector<PlatformExchange> found;
  for (const std::string& name : fixtures.cases()) {
    for (PlatformExchange& exchange : fixtures.exchanges(name)) {
      // `wanted` sees the exchange whole; only after it has answered is the exchange moved into
      // the result.
      if (wanted(exchange)) found.push_back(std::move(exchange));
    }
  }
  return found;
}

// Presence alone counts, whatever the member's value. A body that is no JSON object has no
// members, and the test for that comes first since `get_object` needs an object.
bool has_member(const PlatformExchange& exchange, const char* member) {
  return exchange.request.body.is_object() && exchange.request.body.get_object().contains(member);
}

// The id a written entry names: its video, channel or playlist; "parse-error: <message>" for
// an entry the server could not read.
std::string entry_id(const value& entry) {
  std::string type = text_at(entry, {"type"});
  if (type == "video" || type == "shortVideo") return text_at(entry, {"videoId"});
  if (type == "channel") return text_at(entry, {"authorId"});
  if (type == "playlist") return text_at(entry, {"playlistId"});
  if (type == "parse-error") return "parse-error: " + text_at(entry, {"errorMessage"});
  // Any other kind stands in the list under its own type name, so an unexpected entry shows up in
  // a failed comparison and is not dropped without a word.
  return type;
}

// The ids in the order of the list, one for each entry, so that a comparison with the recorded ids
// checks order and repeats as well.
std::vector<std::string> entry_ids(const value& list) {
  std::vector<std::string> ids;
  // The marker keeps an answer of the wrong shape, such as an error object, from passing for an
  // empty list when the recording expects no results.
  if (!list.is_array()) return {"<not an array>"};
  for (const value& entry : list.get_array()) ids.push_back(entry_id(entry));
  return ids;
}

// GoogleTest calls `SetUpTestSuite` once before the first test of the suite, so these tests share
// the server started there. What they check about the platform's request log is written as a
// difference in counts, a search through the entries, or a look at the last one.
class BrowseRoutes : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options = ApiTest::handmade_options();
    // The options are handed over by `start`, so the companion has to be switched off before that
    // call.
    options.companion = false;
    start(std::move(options));
  }

  // The reply's body as JSON, with its content type checked on the way. A body that does not parse
  // marks the test as failed but does not end it: the caller goes on with a null value, which
  // `entry_ids` reports as "<not an array>" and on which `at` throws.
  static value json_of(const HttpTest::Reply& reply) {
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
    try {
      return Json::parse(reply.body);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not JSON: " << reply.body.substr(0, 300);
      return value();
    }
  }
};

TEST_F(BrowseRoutes, EveryRecordedSearchListsTheRecordedResultsInOrder) {
  const std::vector<PlatformExchange> searches = recorded([](const PlatformExchange& e) {
    // Follow-up pages are left out: they carry a continuation, and the request built below has
    // only a text and a filter to send.
    return e.request.path() == "/youtubei/v1/search" && has_member(e, "query") && !has_member(e, "continuation");
  });
  // Counts the expected ids, not the searches. If the recordings hold only refusals and empty
  // answers, the count stays 0 and the test reports itself skipped, since no list was really
  // compared.
  std::size_t compared = 0;
  for (const PlatformExchange& search : searches) {
    SCOPED_TRACE(search.case_name + "/" + search.file_name);
    // Form encoding keeps a space, `&` or `=` of the recorded text inside `q`. The recorded
    // `params` travels as `sp`, and is left out when empty.
    std::string target = "/api/v1/search?q=" + Percent::form_encode(search.request.body_text("query"));
    const std::string sp = search.request.body_text("params");
    if (!sp.empty()) target += "&sp=" + Percent::form_encode(sp);
    const HttpTest::Reply reply = server->ask("GET", target);
    if (search.response.status != 200) {
      // The platform's refusal of the search: the search's error, 400.
      EXPECT_EQ(reply.status, 400) << reply.body;
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::vector<std::string> want = TestSupport::recorded_search_ids(search.response.body);
    EXPECT_EQ(entry_ids(json_of(reply)), want);
    compared += want.size();
  }
  if (compared == 0) GTEST_SKIP() << "no recorded search answer lists a result";
}

TEST_F(BrowseRoutes, ASearchWithoutTextAsksNobody) {
  // Counted first because the log may already hold searches of other tests; what matters is that
  // the three requests add none. They cover an absent `q`, one of two encoded spaces and an empty
  // one.
  const std::size_t before = platform->count("/youtubei/v1/search");
  for (const char* target : {"/api/v1/search", "/api/v1/search?q=%20%20", "/api/v1/search?q="}) {
    const HttpTest::Reply reply = server->ask("GET", target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, "[]") << target;
  }
  EXPECT_EQ(platform->count("/youtubei/v1/search"), before);
}

// The JSON error of the platform client's refusal when the platform answers 404.
const char kNon200Of404[] = R"({"error":"Error: non 200 status code. Youtube API returned status code 404."})";

TEST_F(BrowseRoutes, AFailedSearchAnswersTheJsonError) {
  // Nothing is recorded for this text: the fake answers 404 twice, which the platform client
  // raises in its own words, and a failed search is answered 400.
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/search?q=nothing+recorded+for+this+text");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(reply.body, kNon200Of404);
}

TEST_F(BrowseRoutes, RecordedSuggestionsAreAnswered) {
  const std::vector<PlatformExchange> asked =
      recorded([](const PlatformExchange& e) { return e.request.path() == "/complete/search"; });
  if (asked.empty()) GTEST_SKIP() << "no recorded suggestion answer";
  for (const PlatformExchange& exchange : asked) {
    SCOPED_TRACE(exchange.case_name + "/" + exchange.file_name);
    const std::string query = exchange.request.query();
    // The recorded request is turned back into the API's own: its `q` stays `q`, its `gl` becomes
    // `region`, and either one is sent empty when the recording lacks it.
    const auto q = Pavona::Web::QueryParams::parse(query);
    const value recorded_answer = Json::parse(exchange.response.body);
    std::vector<std::string> want;
    // Element 0 of the recorded answer is the query, element 1 the list of suggestions, each an
    // array that starts with its text. From `["a",[["ab"],["ac"]]]` the expected list is "ab",
    // "ac".
    for (const value& entry : recorded_answer.at(1).as_array()) want.emplace_back(entry.at(0).as_string());

    const HttpTest::Reply reply = server->ask(
        "GET", "/api/v1/search/suggestions?q=" + Percent::form_encode(std::string(q.get("q").value_or(""))) +
                   "&region=" + Percent::form_encode(std::string(q.get("gl").value_or(""))));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const value answer = json_of(reply);
    EXPECT_EQ(answer.at("query"), recorded_answer.at(0));
    std::vector<std::string> got;
    for (const value& text : answer.at("suggestions").as_array()) got.emplace_back(text.as_string());
    EXPECT_EQ(got, want);
  }
}

// The text arrives as `a b&gl=US` once decoded. On its way to the platform it must be encoded
// again, as `a+b%26gl%3DUS`; sent raw, its `&gl=US` would become a second region beside the
// `gl=DE` taken from `region`.
TEST_F(BrowseRoutes, SuggestionsCarryTheTextAsAFormValue) {
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/search/suggestions?q=a%20b%26gl%3DUS&region=DE");
  EXPECT_EQ(reply.status, 502);  // nothing is recorded for it: the platform's failure
  bool asked = false;
  // The whole log is searched, as other suggestion requests may stand in it. Once a match is
  // found, `asked` stays true.
  for (const auto& entry : platform->requests()) {
    if (entry.target.starts_with("/complete/search?")) {
      asked =
          asked || entry.target == "/complete/search?client=youtube&hl=en&gl=DE&q=a+b%26gl%3DUS&gs_ri=youtube&ds=yt";
    }
  }
  EXPECT_TRUE(asked);
}

// The trending answer's videos in order, each once: the grid's own entries, and the entries
// of a shelf when it holds more than 23 or stands alone.
std::vector<std::string> recorded_trending_ids(const std::string& body) {
  const value answer = Json::parse(body);
  std::vector<std::string> ids;
  const value* tabs = dig(answer, {"contents", "twoColumnBrowseResultsRenderer", "tabs"});
  if (!tabs || !tabs->is_array()) return ids;
  for (const value& tab : tabs->get_array()) {
    const value* selected = dig(tab, {"tabRenderer", "selected"});
    // Only a tab whose `selected` is the boolean true is read; an absent or differently typed
    // member counts as not selected.
    if (!selected || !selected->is_bool() || !selected->get_bool()) continue;
    const value* grid = dig(tab, {"tabRenderer", "content", "richGridRenderer", "contents"});
    // A selected tab without a grid ends the reading with what was gathered so far, and later tabs
    // are not looked at.
    if (!grid || !grid->is_array()) return ids;
    std::size_t top = 0;
    // Continuation entries do not count as items. A grid of one shelf and one continuation entry
    // gives 1, so that shelf stands alone and is opened even if it holds only 10 videos.
    for (const value& entry : grid->get_array()) top += dig(entry, {"continuationItemRenderer"}) ? 0 : 1;
    std::set<std::string> seen;
    auto add = [&](const value& item) {
      if (const value* id = dig(item, {"richItemRenderer", "content", "videoRenderer", "videoId"})) {
        // `insert` reports true only for an id not seen before, so the vector keeps the first
        // place of each video while the set remembers what was taken.
        if (seen.insert(std::string(id->get_string())).second) ids.emplace_back(id->get_string());
      }
    };
    for (const value& entry : grid->get_array()) {
      if (const value* shelf = dig(entry, {"richSectionRenderer", "content", "richShelfRenderer", "contents"})) {
        // With other items beside it, a shelf of 24 is opened and one of 23 is not. A shelf left
        // closed adds nothing, since the branch below is for entries that are no shelf.
        if (shelf->is_array() && (shelf->get_array().size() > 23 || top == 1))
          for (const value& item : shelf->get_array()) add(item);
      } else {
        add(entry);
      }
    }
  }
  return ids;
}

// What the server asks the platform for its trending list: the live selection.
const boost::json::object kLiveSelection = {{"browseId", "UC4R8DWoMoI7CAwX8_LjQHig"},
                                            {"params", "EgdsaXZldGFikgEDCKEK"}};

TEST_F(BrowseRoutes, TrendingListsTheRecordedLiveSelection) {
  // The server's question is put in the same form as the recorded ones, so that both can be
  // compared by `same_question`. The assertion guards the dereference in the lambda.
  const auto asked = TestSupport::request_meaning("POST", "/youtubei/v1/browse", kLiveSelection);
  ASSERT_TRUE(asked);
  const std::vector<PlatformExchange> live = recorded([&](const PlatformExchange& e) {
    const auto meaning = TestSupport::request_meaning(e.request.method, e.request.url, e.request.body);
    return meaning && TestSupport::same_question(*meaning, *asked) && e.response.status == 200;
  });
  if (live.empty()) GTEST_SKIP() << "no recorded live selection";
  const std::vector<std::string> want = recorded_trending_ids(live.front().response.body);
  // Both targets are held to the same list, so `type=Music` must not lead to another selection.
  for (const char* target : {"/api/v1/trending", "/api/v1/trending?region=us&type=Music"}) {
    const HttpTest::Reply reply = server->ask("GET", target);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(entry_ids(json_of(reply)), want) << target;
  }
}

TEST_F(BrowseRoutes, TrendingAsksForTheRegionUpperCased) {
  server->ask("GET", "/api/v1/trending?region=de");
  bool asked = false;
  for (const auto& entry : platform->requests()) {
    // The key joins `browseId` and `params` with a newline, so an entry matches only if both are
    // those of the live selection.
    asked = asked || (entry.key.field == "browseId" &&
                      entry.key.value == std::string(kLiveSelection.at("browseId").as_string()) + "\n" +
                                             std::string(kLiveSelection.at("params").as_string()));
  }
  EXPECT_TRUE(asked);
}

// A query string put after the hashtag's path, and the offset the server must ask the platform
// for.
struct HashtagCase {
  const char* query;
  std::int32_t offset;
};

TEST_F(BrowseRoutes, HashtagPagesAskForTheirOffset) {
  // The offset is (page - 1) * 60: page 3 gives 120, and " 2 " is read as 2 and gives 60. An
  // absent page or one that is no number counts as page 1. Page 0 is not raised to 1 and gives
  // -60.
  for (const HashtagCase& c : {HashtagCase{"?page=3", 120}, HashtagCase{"", 0}, HashtagCase{"?page=abc", 0},
                               HashtagCase{"?page=%202%20", 60}, HashtagCase{"?page=0", -60}}) {
    SCOPED_TRACE(c.query);
    const HttpTest::Reply reply = server->ask("GET", std::string("/api/v1/hashtag/music") + c.query);
    // Nothing is recorded for a hashtag feed: the platform's 404 is the hashtag's error, 400.
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(reply.body, kNon200Of404);
    const std::vector<TestSupport::RequestLogEntry> requests = platform->requests();
    // `back` needs a log that is not empty. The request has been answered by now, so the last
    // entry is the one it caused.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().key.field, "continuation");
    // The expected token comes from the server's own generator, so this compares the hashtag and
    // offset asked for, not the encoding of the token.
    EXPECT_EQ(requests.back().key.value, Pavona::Hashtag::generate_continuation("music", c.offset));
  }
}

TEST_F(BrowseRoutes, EveryRecordedResolutionIsAnswered) {
  const std::vector<PlatformExchange> resolved = recorded([](const PlatformExchange& e) {
    return e.request.path() == "/youtubei/v1/navigation/resolve_url" && e.response.status == 200;
  });
  if (resolved.empty()) GTEST_SKIP() << "no recorded URL resolution";
  for (const PlatformExchange& exchange : resolved) {
    SCOPED_TRACE(exchange.case_name + "/" + exchange.file_name);
    const value recorded_answer = Json::parse(exchange.response.body);
    const HttpTest::Reply reply =
        server->ask("GET", "/api/v1/resolveurl?url=" + Percent::form_encode(exchange.request.body_text("url")));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const value answer = json_of(reply);
    const std::string browse_id = text_at(recorded_answer, {"endpoint", "browseEndpoint", "browseId"});
    EXPECT_EQ(text_at(answer, {"browseId"}), browse_id);
    // Only a channel's id is checked against `ucid`. Other pages may carry a different one, as a
    // post does: its `browseId` is FEpost_detail while its `ucid` names the channel.
    if (browse_id.starts_with("UC")) {
      EXPECT_EQ(text_at(answer, {"ucid"}), browse_id);
    }
    EXPECT_EQ(text_at(answer, {"pageType"}),
              text_at(recorded_answer, {"endpoint", "commandMetadata", "webCommandMetadata", "webPageType"}));
    const value* params = dig(recorded_answer, {"endpoint", "browseEndpoint", "params"});
    // `params` must be in the answer even when the recording has none, and is then null; `at`
    // throws if the member is left out.
    EXPECT_EQ(answer.at("params"), params ? *params : value(nullptr));
  }
}

// An address to resolve, with the status and the whole body expected. Bodies are compared as text,
// so the order of members and the absence of others count too.
struct ResolveCase {
  std::string url;
  int status;
  std::string body;
};

TEST_F(BrowseRoutes, ResolvesWatchAndPostAddressesAndRefusesUnknownOnes) {
  for (const ResolveCase& c : std::vector<ResolveCase>{
           {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s", 200,
            R"({"videoId":"dQw4w9WgXcQ","startTimeSeconds":42,"params":null,"pageType":"WEB_PAGE_TYPE_WATCH"})"},
           {"https://www.youtube.com/post/UgkxHandmadePost01", 200,
            R"({"browseId":"FEpost_detail","ucid":"UCsXVk37bltHxD1rDPwtNM8Q","postId":"UgkxHandmadePost01",)"
            R"("params":"wgMuEhhVQ3NYVmszN2JsdEh4RDFyRFB3dE5NOFEaElVna3hIYW5kbWFkZVBvc3QwMQ%3D%3D",)"
            R"("pageType":"WEB_PAGE_TYPE_BROWSE"})"},
           {"https://www.youtube.com/nothing/here", 400, R"({"error":"Unknown url"})"},
           // The resolver knows no page there at all (404): the platform client's refusal, 500.
           {"https://www.youtube.com/@nobodyhasthishandle0", 500,
            R"({"error":"Error: non 200 status code. Youtube API returned status code 404."})"},
       }) {
    // Without the encoding, the `&t=42s` of the watch address would end the value of `url` and
    // become a parameter of the API request, and the expected start of 42 seconds would be lost.
    const HttpTest::Reply reply = server->ask("GET", "/api/v1/resolveurl?url=" + Percent::form_encode(c.url));
    EXPECT_EQ(reply.status, c.status) << c.url;
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(reply.body, c.body);
  }
  const HttpTest::Reply missing = server->ask("GET", "/api/v1/resolveurl");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"({"error":"Missing URL to resolve"})");
}

TEST_F(BrowseRoutes, StatisticsOffAnswerOnlyTheSoftware) {
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/stats");
  ASSERT_EQ(reply.status, 200);
  const value answer = json_of(reply);
  ASSERT_TRUE(answer.is_object());
  // The size is checked as well as the member, so that nothing else of the statistics can appear
  // while they are switched off.
  ASSERT_EQ(answer.as_object().size(), 1u);
  std::vector<std::string> keys;
  // Boost.JSON walks an object in the order its members were inserted, so this checks the order
  // written and not just the names.
  for (const auto& member : answer.at("software").as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "branch"}));
}

TEST_F(BrowseRoutes, PopularIsEmptyBeforeItsJobRan) {
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/popular");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "[]");
}

// A server with statistics on and the popular list switched off.
TEST(BrowseSwitches, StatisticsOnAndPopularOff) {
  // This test starts a server of its own, because its settings differ from those the suite's
  // shared server runs with.
  StartupTest::ReadyServer server({}, {}, "statistics_enabled: true\npopular_enabled: false\n");
  const HttpTest::Reply stats = server.ask("GET", "/api/v1/stats");
  ASSERT_EQ(stats.status, 200);
  EXPECT_EQ(stats.header("Content-Type").value_or(""), "application/json");
  const value document = Json::parse(stats.body);
  std::vector<std::string> keys;
  for (const auto& member : document.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"version", "software", "openRegistrations", "usage", "metadata", "playback"}));
  // No playback has been counted yet, and an empty tracker is written as an empty object, without
  // a ratio.
  EXPECT_EQ(document.at("playback"), value(boost::json::object()));

  const HttpTest::Reply popular = server.ask("GET", "/api/v1/popular");
  // The switched-off list is a refusal with its own error, unlike the 200 and `[]` of a list that
  // is on but not yet filled.
  EXPECT_EQ(popular.status, 403);
  EXPECT_EQ(popular.body, R"({"error":"Administrator has disabled this endpoint."})");
}

}  // namespace
