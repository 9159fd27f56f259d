// The search and hashtag pages of the server program in front of the fake platform. What a
// page must list is read from the recordings themselves (any folder in their format); the
// hostile answers are written by the test, in the recordings' format, into a folder of its own.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "server/base/web/query_params.hpp"
#include "tests/server/pages/english_counts.hpp"
#include "tests/server/pages/search/platform_answers.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

using TestSupport::PlatformExchange;

// The id each card of a page's grid links to: the video, channel or playlist.
std::vector<std::string> card_ids(const Xml::Document& page) {
  // Ids are collected in page order, and callers compare them as ordered lists, so a card in the
  // wrong place fails just as a missing one does.
  std::vector<std::string> ids;
  for (const Xml::Node& card : page.xpath_nodes("//div[@class='pure-u-1 pure-u-md-1-4']/div[@class='h-box']")) {
    const std::string href = card.xpath_string("string(.//a[1]/@href)");
    // The missing question mark has to be handled apart: npos + 1 wraps to 0, and substr would
    // then pass the whole path to the parser as a query.
    const Pavona::Web::QueryParams query =
        Pavona::Web::QueryParams::parse(href.find('?') == std::string::npos ? "" : href.substr(href.find('?') + 1));
    // A watch link gives its v parameter, and a channel link what follows the 9 characters of
    // "/channel/", so "/channel/UCx" gives "UCx". Any other link adds a readable marker instead of
    // being skipped, so the list keeps one item for each card and a failed comparison shows the
    // odd address.
    if (href.starts_with("/watch?"))
      ids.emplace_back(query.get("v").value_or(""));
    else if (href.starts_with("/channel/"))
      ids.push_back(href.substr(9));
    else if (href.starts_with("/playlist?") || href.starts_with("/mix?"))
      ids.emplace_back(query.get("list").value_or(""));
    else
      ids.push_back("<card without a link: " + href + ">");
  }
  return ids;
}

// Values carrying markup, as the platform or a visitor might send them.
const std::vector<std::string>& hostile_texts() {
  // Each text tries to leave a different place: a double-quoted attribute, the title element, a
  // single-quoted attribute, plain text mixed with quotes and a script end, and element content.
  // The list is built once, so the references handed out stay valid for the whole run.
  static const std::vector<std::string> texts = {"\"><script>alert(1)</script>", "</title></p><x-evil>",
                                                 "' onmouseover='alert(1)", "a&b<c>\"d'</script>",
                                                 "<img src=x onerror=alert(1)>"};
  return texts;
}

// The index and the text are both part of the query, so every hostile answer has a request of its
// own. The tests must build their query with this same function, or the fake platform has no
// matching exchange.
std::string hostile_query(std::size_t i) { return "search " + std::to_string(i) + " " + hostile_texts()[i]; }
std::string hostile_tag(std::size_t i) { return "tag" + std::to_string(i) + hostile_texts()[i]; }

// A search answer and a hashtag feed page for every hostile text.
void write_hostile_cases(const std::filesystem::path& folder) {
  // The same index names the folder, builds the request and picks the text, which lets a test find
  // its answer from the index alone.
  for (std::size_t i = 0; i < hostile_texts().size(); ++i) {
    PageTest::write_search_answer(folder, "search-hostile-" + std::to_string(i), hostile_query(i), hostile_texts()[i]);
    PageTest::write_hashtag_answer(folder, "hashtag-hostile-" + std::to_string(i), hostile_tag(i), hostile_texts()[i]);
  }
}

class SearchPages : public TestSupport::ServerInFrontSuite {
 protected:
  // GoogleTest calls this once for each suite built on the fixture, the parameterized ones below
  // included, and before the first test of that suite uses the server or the platform.
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options;
    options.written_name = "search-pages";
    options.write = write_hostile_cases;
    options.companion = false;
    options.tables = false;
    start(std::move(options));
  }

  // Compares only the 9 characters of "text/html", so a charset after them is accepted. A wrong
  // type is recorded as a failure but the body is still parsed, and the caller's checks go on.
  static Xml::Document page(const HttpTest::Reply& reply) {
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    return Xml::Document::parse_html(reply.body);
  }

  // Writes the request by hand, so Content-Length must be the exact byte count of the already
  // encoded body. The coroutine fills the local reply by reference, so it has to be finished
  // before the reply is returned.
  static HttpTest::Reply post(const std::string& target, const std::string& body) {
    HttpTest::Reply reply;
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      auto client = co_await HttpTest::Client::tcp(server->port());
      co_await client->send("POST " + target +
                            " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
      reply = co_await client->read_reply();
    });
    return reply;
  }
};

// Keeps first pages only: a request with a continuation asks for a later part of a feed and has no
// page address of its own here. Answers other than 200 are left out because the tests expect a
// page with results or the notice for none.
std::vector<PlatformExchange> recorded_searches() {
  const TestSupport::PlatformFixtures fixtures;
  std::vector<PlatformExchange> found;
  for (const std::string& name : fixtures.cases()) {
    for (PlatformExchange& e : fixtures.exchanges(name)) {
      const bool search = e.request.path() == "/youtubei/v1/search" && e.request.body.is_object() &&
                          e.request.body.get_object().contains("query") &&
                          !e.request.body.get_object().contains("continuation");
      if (search && e.response.status == 200) found.push_back(std::move(e));
    }
  }
  return found;
}

// A search whose text is recorded once (the fake answers a text recorded more than once in
// turn), or none.
const PlatformExchange* recorded_once(const std::vector<PlatformExchange>& searches) {
  // Each candidate also counts itself, so a count of 1 means that no other exchange has its text.
  // For the texts A, B, A, C the counts are 2, 1, 2, 1, and the last match, C, is returned. The
  // pointer leads into the caller's vector, which must outlive it and must not be changed
  // meanwhile.
  const PlatformExchange* once = nullptr;
  for (const PlatformExchange& candidate : searches) {
    const auto same = std::count_if(searches.begin(), searches.end(), [&](const PlatformExchange& other) {
      return other.request.body_text("query") == candidate.request.body_text("query");
    });
    if (same == 1) once = &candidate;
  }
  return once;
}

// Rebuilds the page address that leads to the recorded request: the query becomes q and the
// recorded params become sp. An empty params value is left out, so the address is that of a search
// without filters.
std::string search_target(const PlatformExchange& search) {
  std::string target = "/search?q=" + Percent::form_encode(search.request.body_text("query"));
  const std::string sp = search.request.body_text("params");
  if (!sp.empty()) target += "&sp=" + Percent::form_encode(sp);
  return target;
}

// The recordings decide what is checked, so new ones are covered without a change here. The trace
// names the case and file, since one loop runs over them all.
TEST_F(SearchPages, EveryRecordedSearchPageListsTheRecordedResults) {
  std::size_t compared = 0;
  for (const PlatformExchange& search : recorded_searches()) {
    SCOPED_TRACE(search.case_name + "/" + search.file_name);
    const HttpTest::Reply reply = server->ask("GET", search_target(search));
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
    const Xml::Document doc = page(reply);
    // The expected ids are read from the recorded answer itself, in its order, so the page must
    // neither drop, add nor reorder a result.
    const std::vector<std::string> want = TestSupport::recorded_search_ids(search.response.body);
    EXPECT_EQ(card_ids(doc), want);
    EXPECT_EQ(doc.xpath_string("string(//input[@id='searchbox']/@value)"), search.request.body_text("query"));
    EXPECT_EQ(doc.xpath_string("string(//div[@id='filters']//input[@name='q']/@value)"),
              search.request.body_text("query"));
    // An answer without results is a valid recording too: it must give the notice, exactly once,
    // and no grid.
    if (want.empty()) {
      EXPECT_EQ(doc.xpath_nodes("//div[@class='h-box no-results-error']").size(), 1u);
    } else {
      // One bar above and one below the grid.
      EXPECT_EQ(doc.xpath_nodes("//div[@class='page-nav-container flexible']").size(), 2u);
    }
    compared += want.size();
  }
  // With no recordings, or only empty ones, the loop compares nothing, and a plain pass would hide
  // that. The test is then reported as skipped.
  if (compared == 0) GTEST_SKIP() << "no recorded search answer lists a result";
}

// The view counts the cards of a page show.
std::vector<std::string> card_counts(const Xml::Document& page) {
  std::vector<std::string> counts;
  for (const Xml::Node& count : page.xpath_nodes("//div[@class='flex-right']/p[@class='video-data']"))
    counts.push_back(count.xpath_string("string(.)"));
  return counts;
}

// Asks for each search twice, in the default language and with hl=de, and compares the view counts
// card by card.
TEST_F(SearchPages, AGermanSearchPageWritesItsShortCountsInGerman) {
  std::size_t shortened = 0;
  for (const PlatformExchange& search : recorded_searches()) {
    SCOPED_TRACE(search.case_name + "/" + search.file_name);
    const HttpTest::Reply english = server->ask("GET", search_target(search));
    const HttpTest::Reply german = server->ask("GET", search_target(search) + "&hl=de");
    ASSERT_EQ(english.status, 200);
    ASSERT_EQ(german.status, 200);
    const std::vector<std::string> english_counts = card_counts(page(english));
    const std::vector<std::string> german_counts = card_counts(page(german));
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(german_counts.size(), english_counts.size());
    for (std::size_t i = 0; i < german_counts.size(); ++i) {
      EXPECT_FALSE(PageTest::has_english_suffix(german_counts[i])) << german_counts[i];
      // The English page tells which counts were shortened. Only for those is the German word
      // required, while an English suffix is forbidden on every German card.
      if (PageTest::has_english_suffix(english_counts[i])) {
        ++shortened;
        EXPECT_NE(german_counts[i].find("Aufrufe"), std::string::npos) << german_counts[i];
      }
    }
  }
  // Without one shortened count the German wording was never tested, so the test reports a skip.
  if (shortened == 0) GTEST_SKIP() << "no recorded search answer lists a count of a thousand or more";
}

// The address asks for one text and the body for another. Only the body's text is in the chosen
// recording, so the expected ids show that the body's value won.
TEST_F(SearchPages, APostedSearchReadsItsBody) {
  const std::vector<PlatformExchange> searches = recorded_searches();
  const PlatformExchange* once = recorded_once(searches);
  // The vector is kept in a local because the pointer leads into it. A text recorded more than
  // once would not do, since which answer comes next would depend on the searches asked before.
  if (!once) GTEST_SKIP() << "no search text recorded once";
  const PlatformExchange& search = *once;
  std::string body = "q=" + Percent::form_encode(search.request.body_text("query"));
  const std::string sp = search.request.body_text("params");
  if (!sp.empty()) body += "&sp=" + Percent::form_encode(sp);
  const HttpTest::Reply reply = post("/search?q=something+else+entirely", body);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
  EXPECT_EQ(card_ids(page(reply)), TestSupport::recorded_search_ids(search.response.body));
}

// A search asked again is read again from the platform, and answered with the same page.
TEST_F(SearchPages, ARepeatedSearchAsksThePlatformAgain) {
  const std::vector<PlatformExchange> searches = recorded_searches();
  const PlatformExchange* once = recorded_once(searches);
  if (!once) GTEST_SKIP() << "no search text recorded once";
  // A region of its own: no earlier test has asked for this search.
  const std::string target = search_target(*once) + "&region=NZ";
  // The count is taken just before the first request, as the platform is shared with the suite's
  // other tests and its total is not zero.
  const std::size_t before = platform->count("/youtubei/v1/search");
  const HttpTest::Reply first = server->ask("GET", target);
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 2000);
  for (int i = 0; i < 3; ++i) {
    const HttpTest::Reply again = server->ask("GET", target);
    EXPECT_EQ(again.status, 200);
    // The Date header may change between two replies, so it is left out, while the other fields
    // and the body must be identical.
    EXPECT_EQ(again.fields_but_date(), first.fields_but_date());
    // Comparing inside EXPECT_TRUE keeps two whole pages out of the failure message.
    EXPECT_TRUE(again.body == first.body);
  }
  EXPECT_EQ(card_ids(page(first)), TestSupport::recorded_search_ids(once->response.body));
  // One first request and three repeats make four platform searches. A smaller rise would mean
  // that a reply came from a cache.
  EXPECT_EQ(platform->count("/youtubei/v1/search"), before + 4);
}

TEST_F(SearchPages, WithoutTextTheSearchHomePageAsksNobody) {
  const std::size_t before = platform->count("/youtubei/v1/search");
  // Three ways to have no text: no q at all, two spaces, and a lone backslash. A leading backslash
  // only asks for a search instead of a redirect, so nothing remains once it is taken off.
  for (const char* target : {"/search", "/search?q=%20%20", "/search?q=%5C"}) {
    SCOPED_TRACE(target);
    const HttpTest::Reply reply = server->ask("GET", target);
    ASSERT_EQ(reply.status, 200);
    const Xml::Document doc = page(reply);
    EXPECT_EQ(doc.xpath_nodes("//div[@id='search-widget']//input[@id='searchbox'][@autofocus]").size(), 1u);
    EXPECT_EQ(doc.xpath_string("string(//input[@id='searchbox']/@value)"), "");
  }
  EXPECT_EQ(platform->count("/youtubei/v1/search"), before);
}

// q holds the whole encoded query string, its name included, so that a case can add other
// parameters such as type.
struct ShortcutCase {
  std::string q;
  std::string location;  // "" when the text is searched
};

class LinkShortcut : public SearchPages, public testing::WithParamInterface<ShortcutCase> {};

TEST_P(LinkShortcut, RedirectsOrSearches) {
  const ShortcutCase& c = GetParam();
  const std::size_t before = platform->count("/youtubei/v1/search");
  const HttpTest::Reply reply = server->ask("GET", "/search?" + c.q);
  // For a searched text only two things are required: no redirect, and at least one request to the
  // platform. The status is otherwise left open, as these cases do not depend on a recorded
  // answer.
  if (c.location.empty()) {
    EXPECT_NE(reply.status, 302);
    EXPECT_GT(platform->count("/youtubei/v1/search"), before);
  } else {
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.header("Location").value_or(""), c.location);
    // A redirect is worked out from the text alone, so the platform's count must not move.
    EXPECT_EQ(platform->count("/youtubei/v1/search"), before);
  }
}

// A leading backslash or a chosen filter turns the shortcut off, which the last two cases show
// with the same link as the first. In the third case %250D%250A is decoded once with the request
// to %0D%0A and once more with the link to a real line break. It must be encoded again, or it
// would end the header line.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkShortcut,
    testing::Values(ShortcutCase{"q=youtu.be%2Fabc", "/watch?v=abc"},
                    ShortcutCase{"q=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3Dabc%26t%3D4", "/watch?v=abc&t=4"},
                    // Decoded from the request, encoded again for the Location header.
                    ShortcutCase{"q=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3D%2522%253E%250D%250Ax",
                                 "/watch?v=%22%3E%0D%0Ax"},
                    ShortcutCase{"q=%5Cyoutu.be%2Fabc", ""}, ShortcutCase{"q=youtu.be%2Fabc&type=video", ""}));

class HostilePages : public SearchPages, public testing::WithParamInterface<std::size_t> {
 protected:
  // Nothing of the hostile values became markup.
  static void expect_no_injection(const Xml::Document& doc) {
    // The page's own scripts either have a src or hold JSON data, so any other script element must
    // have come from a value.
    EXPECT_EQ(doc.xpath_nodes("//script[not(@src) and not(@type='application/json')]").size(), 0u);
    // The element names and attributes looked for are those in the hostile texts. Values shown as
    // text create none of them, so one match is enough to fail.
    EXPECT_EQ(doc.xpath_nodes("//x-evil | //img[@src='x'] | //*[@onmouseover or @onerror]").size(), 0u);
    EXPECT_EQ(doc.xpath_nodes("/html/head/title").size(), 1u);
  }
};

TEST_P(HostilePages, SearchShowsEveryValueAsText) {
  const std::string& text = hostile_texts()[GetParam()];
  const std::string query = hostile_query(GetParam());
  const HttpTest::Reply reply = server->ask("GET", "/search?q=" + Percent::form_encode(query));
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
  const Xml::Document doc = page(reply);
  expect_no_injection(doc);
  // Exactly the two written entries, in their written order. A value that broke out of its card
  // would also tend to upset this list.
  EXPECT_EQ(card_ids(doc), (std::vector<std::string>{PageTest::kAnswerVideoId, PageTest::kAnswerChannelId}))
      << reply.body.substr(reply.body.find("pure-u-md-1-4"), 6000);
  EXPECT_EQ(doc.xpath_string("string(//input[@id='searchbox']/@value)"), query);
  EXPECT_EQ(doc.xpath_string("string(//div[@id='filters']//input[@name='q']/@value)"), query);
  // Long titles are cut, so only the first 20 characters are compared. "search 0 " takes 9 of
  // them, which leaves 11 for the hostile text, enough to include its quote and opening tag.
  const std::string title = doc.xpath_string("string(/html/head/title)");
  EXPECT_TRUE(title.starts_with(query.substr(0, 20))) << title;
  // This and the next three checks each look at a different place where the page prints the
  // entry's text. The parser has decoded the entities, so equality means that the text was escaped
  // once, neither left raw nor escaped twice.
  EXPECT_EQ(doc.xpath_string("string(//div[@class='video-card-row']/a/p)"), text);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='flex-left']/a[@href='/channel/UChostile0000000000000']/p)"), text);
  EXPECT_EQ(doc.xpath_string("string(//center/../../div//p[@class='channel-name'])"), text);
  EXPECT_EQ(doc.xpath_string("string(//h5)"), text);
}

TEST_P(HostilePages, HashtagShowsEveryValueAsText) {
  const std::string& text = hostile_texts()[GetParam()];
  const std::string tag = hostile_tag(GetParam());
  // All but unreserved characters are encoded because some of the tags contain a slash, which
  // would otherwise split the path.
  const std::string base = "/hashtag/" + Percent::encode(tag, Percent::kUnreserved);
  const HttpTest::Reply reply = server->ask("GET", base + "?page=-4");
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
  const Xml::Document doc = page(reply);
  expect_no_injection(doc);
  // The whole title is compared here, unlike on the search page, because the tag is printed at
  // full length.
  EXPECT_EQ(doc.xpath_string("string(/html/head/title)"), tag + " - Pavona");
  EXPECT_EQ(card_ids(doc), (std::vector<std::string>{PageTest::kAnswerVideoId, PageTest::kAnswerChannelId}));
  EXPECT_EQ(doc.xpath_string("string(//div[@class='video-card-row']/a/p)"), text);
  // Page -4 is the first: no way back, and fewer than 60 entries: no way on.
  EXPECT_EQ(doc.xpath_nodes("//div[contains(@class,'page-')]/a").size(), 0u);
}

// The end of a Range is excluded, so this gives the indices 0 to 4, one for each hostile text. The
// 5 must follow the length of that list: too small leaves texts untested, too large reads past its
// end.
INSTANTIATE_TEST_SUITE_P(Texts, HostilePages, testing::Range<std::size_t>(0, 5));

TEST_F(SearchPages, HashtagFailuresAreErrorPages) {
  // Nothing is recorded for this feed: the platform answers 404, which the platform client raises
  // in its own words; the page answers any failure of its fetch with 500.
  const HttpTest::Reply missing = server->ask("GET", "/hashtag/nothing-recorded");
  EXPECT_EQ(missing.status, 500);
  const Xml::Document missing_page = page(missing);
  // Even a failure has to be a complete page with a body, and the message is read from its
  // contents box.
  EXPECT_EQ(missing_page.xpath_nodes("/html/body").size(), 1u);
  EXPECT_EQ(missing_page.xpath_string("normalize-space(//div[@id='contents']/div[@class='h-box']/bdi)"),
            "Error: non 200 status code. Youtube API returned status code 404.");
  // A start beyond 32 bits is the visitor's mistake, refused before anything is asked.
  const std::size_t before = platform->count("/youtubei/v1/browse");
  // With 60 entries a page, page 35791396 would start at 35791395 * 60 = 2147483700, just above
  // the 32-bit limit of 2147483647. The page before it starts at 2147483640 and still fits.
  const HttpTest::Reply past = server->ask("GET", "/hashtag/news?page=35791396");
  EXPECT_EQ(past.status, 400);
  // A refusal of the visitor's input must not be worded like an internal error.
  EXPECT_EQ(past.body.find("found a bug"), std::string::npos);
  EXPECT_EQ(platform->count("/youtubei/v1/browse"), before);
}

}  // namespace
