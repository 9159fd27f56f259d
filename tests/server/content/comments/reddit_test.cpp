/*
 * Exercises the reader of Reddit's JSON, the HTML built from its comments and the fetch that finds
 * the thread for a video. Small builders paste JSON together as text, and the same builders feed
 * the parser directly and fill the answers of a loopback server. A fetch test first installs a
 * handler with `serve`, then runs the coroutine to its end, then reads the requests the server
 * recorded. Those requests show the order of the calls, search before thread page, and where
 * refused input stops the sequence.
 */
#include "server/content/comments/reddit.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <string>

namespace {

using namespace Pavona::Comments;
using Pavona::Frontend::Comments::template_reddit;

// `replies` is pasted in as raw JSON: `"\"\""` for a comment without answers, or a whole
// `listing(...)` for nested ones. `score` and `created` are text so that a test can write numbers
// no int would hold or that carry a fraction. `author` is not escaped, so it must be plain text.
std::string comment_json(const std::string& author, int depth, const std::string& replies,
                         const std::string& score = "5", const std::string& created = "1600000000.5") {
  // The markup is entity-escaped inside the JSON string, so a page that shows `<p>hi ann</p>`
  // proves the body was unescaped on the way.
  return R"({"kind": "t1", "data": {"author": ")" + author +
         R"(", "body_html": "&lt;div class=\"md\"&gt;&lt;p&gt;hi )" + author +
         R"(&lt;/p&gt;&lt;/div&gt;", "replies": )" + replies + R"(, "score": )" + score + R"(, "depth": )" +
         std::to_string(depth) + R"(, "permalink": "/r/videos/comments/abc/t/)" + author + R"(/", "created_utc": )" +
         created + "}}";
}

// `children` is the comma-joined inside of the array; an empty string gives a listing with no
// children.
std::string listing(const std::string& children) {
  return R"({"kind": "Listing", "data": {"children": [)" + children + R"(], "modhash": ""}})";
}

TEST(RedditRecords, ReadCommentsLinksListingsAndStubs) {
  const RedditThing thing = read_reddit_thing(
      Json::parse(listing(comment_json("ann", 0, "\"\"") + "," +
                          R"({"kind": "more", "data": {"children": ["x1", "x2"], "count": 2, "depth": 0}})")));
  const auto& children = std::get<RedditListing>(thing.data).children;
  ASSERT_EQ(children.size(), 2u);
  const auto& comment = std::get<RedditComment>(children[0].data);
  // The input was 1600000000.5; the fraction is dropped.
  EXPECT_EQ(comment.created_utc, 1600000000);
  // An empty string in place of a listing leaves the pointer null, while the text itself is kept
  // beside it for writing back.
  EXPECT_EQ(comment.replies, nullptr);
  EXPECT_EQ(comment.replies_text, "");
  EXPECT_EQ(std::get<RedditMore>(children[1].data).children.size(), 2u);
}

TEST(RedditRecords, RefuseScoresBeyond32BitsAndMissingKeys) {
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
  EXPECT_THROW(read_reddit_thing(Json::parse(comment_json("ann", 0, "\"\"", "2147483648"))), RedditReadError);
  try {
    // The kind is known but most of a link's keys are absent, so the error names the four
    // candidate types and not a single key.
    read_reddit_thing(Json::parse(R"({"kind": "t3", "data": {"author": "a"}})"));
    FAIL();
  } catch (const RedditReadError& error) {
    // `rfind` with position 0 can match only at the start, which makes this a prefix test; the
    // text after "from " is left open.
    EXPECT_EQ(std::string(error.what())
                  .rfind("Couldn't parse (RedditComment | RedditLink | RedditListing | RedditMore) from ", 0),
              0u);
  }
  try {
    // Without `kind` there is no type to choose, and the error names that attribute itself.
    read_reddit_thing(Json::parse(R"({"data": {}})"));
    FAIL();
  } catch (const RedditReadError& error) {
    EXPECT_STREQ(error.what(), "Missing JSON attribute: kind");
  }
}

TEST(RedditRecords, WriteTheirFieldsInOrderAndKeepAReplyText) {
  const RedditThing thing = read_reddit_thing(Json::parse(comment_json("ann", 0, "\"\"")));
  std::string out;
  Json::Builder json(out);
  write_json(json, thing);
  // Compared as one string, so the order of the keys counts. The empty `replies` comes back as
  // `""`, not as null or a listing, and the time is now a whole number.
  EXPECT_EQ(
      out,
      R"({"kind":"t1","data":{"author":"ann","body_html":"&lt;div class=\"md\"&gt;&lt;p&gt;hi ann&lt;/p&gt;&lt;/div&gt;","replies":"","score":5,"depth":0,"permalink":"/r/videos/comments/abc/t/ann/","created_utc":1600000000}})");
}

class RedditTemplate : public testing::Test {
 protected:
  // The tables are a global, so one load before the first test of the suite serves the others too.
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  TestSupport::FixedClock clock_;
};

TEST_F(RedditTemplate, NestsRepliesOneLevelDeeperAndSkipsStubs) {
  // bob sits inside ann's `replies`, and a "more" stub stands beside ann at the top level.
  const std::vector<RedditThing> items =
      read_reddit_things(Json::parse("[" + comment_json("ann", 0, listing(comment_json("bob", 1, "\"\""))) + "," +
                                     R"({"kind": "more", "data": {"children": ["x1"], "count": 1, "depth": 0}}])"));
  const std::string html = template_reddit(items, "en-US");
  // A top-level comment has one full-width column; a reply gets a 1/24 spacer and a 23/24 column,
  // which makes the indent.
  const std::size_t top = html.find(R"(<div class="pure-g"><div class="pure-u-1"><p>)");
  const std::size_t nested =
      html.find(R"(<div class="pure-g"><div class="pure-u-1-24"></div><div class="pure-u-23-24"><p>)");
  // Position 0 also shows that nothing is written ahead of the first comment.
  EXPECT_EQ(top, 0u) << html;
  ASSERT_NE(nested, std::string::npos) << html;
  // Searching from `nested` onwards ties bob's text to the indented block.
  EXPECT_NE(html.find("<p>hi bob</p>", nested), std::string::npos) << html;
  EXPECT_NE(html.find(R"(href="https://www.reddit.com/user/ann")"), std::string::npos);
  // 1600000000 seconds after the epoch, written out in UTC.
  EXPECT_NE(html.find(R"(title="Sun September 13 12:26:40 2020 UTC")"), std::string::npos) << html;
  EXPECT_NE(html.find("5 points"), std::string::npos);
  // The toggle uses U+2212, the minus sign, so an ASCII hyphen would not match.
  EXPECT_NE(html.find("[ \u2212 ]"), std::string::npos);
  // The stub's child id must leave no trace in the page.
  EXPECT_EQ(html.find("x1"), std::string::npos);
}

// The forum on a loopback fake.
class RedditFetch : public BackendTest::Fixture {
 protected:
  // The coroutine captures `id` by reference. That holds because `run` returns the finished
  // thread, so the parameter outlives the coroutine. Exceptions come out of this call too, which
  // the refusal tests rely on.
  static RedditThread fetch(std::string id = "dQw4w9WgXcQ") {
    return TestSupport::run([&]() -> Pavona::Core::Task<RedditThread> {
      RedditThread thread = co_await fetch_reddit(id, "confidence");
      co_return thread;
    });
  }
  void serve(std::function<BackendTest::Reply(const BackendTest::Recorded&)> handler) {
    start_platform(std::move(handler));
  }
};

std::string search_answer(const std::string& links) { return listing(links); }

// `id` and `subreddit` go in unescaped and appear both as fields and inside `permalink`, so an odd
// value shows up in both places.
std::string link_json(const std::string& id, int score, const std::string& subreddit = "videos") {
  return R"({"kind": "t3", "data": {"author": "op", "score": )" + std::to_string(score) + R"(, "subreddit": ")" +
         subreddit + R"(", "num_comments": 1, "id": ")" + id + R"(", "permalink": "/r/)" + subreddit + "/comments/" +
         id + R"(/t/", "title": "Thread )" + id + "\"}}";
}

// A thread page is an array of two listings: the link itself, then its comments.
std::string thread_page(const std::string& id) {
  return "[" + listing(link_json(id, 1)) + "," + listing(comment_json("ann", 0, "\"\"")) + "]";
}

// The scores are 1, 9 and 9: "first" beats "low" by score and "second" by position, so a tie keeps
// the earlier one.
TEST_F(RedditFetch, TakesTheFirstOfTheBestScoredThreads) {
  serve([](const BackendTest::Recorded& request) {
    if (request.target.starts_with("/search.json?q="))
      return BackendTest::Reply{BackendTest::answer(
          search_answer(link_json("low", 1) + "," + link_json("first", 9) + "," + link_json("second", 9)),
          "Content-Type: application/json\r\n")};
    return BackendTest::Reply{BackendTest::answer(thread_page("first"), "Content-Type: application/json\r\n")};
  });
  const RedditThread thread = fetch();
  ASSERT_TRUE(thread.thread);
  EXPECT_EQ(thread.thread->id, "first");
  ASSERT_EQ(thread.comments.size(), 1u);
  const auto& requests = platform().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/search.json?q=" + Percent::form_encode(reddit_search_query("dQw4w9WgXcQ")));
  // The path is put together from the chosen link's subreddit and id; the sort is the argument
  // given to `fetch_reddit`.
  EXPECT_EQ(requests[1].target, "/r/videos/comments/first.json?limit=100&sort=confidence");
  EXPECT_TRUE(requests[0].header("User-Agent").value_or("").starts_with("web:pavona:v2026.09.04 (by "));
}

// An empty search result leaves `thread` unset and the comments empty, and nothing is thrown.
TEST_F(RedditFetch, NoThreadIsNoError) {
  serve([](const BackendTest::Recorded&) {
    return BackendTest::Reply{BackendTest::answer(search_answer(""), "Content-Type: application/json\r\n")};
  });
  const RedditThread thread = fetch();
  EXPECT_FALSE(thread.thread);
  EXPECT_TRUE(thread.comments.empty());
}

struct RedirectCase {
  // Sent as it stands in the `Location` header of the search answer.
  const char* location;
  // False means that the fetch throws and the target is never requested.
  bool followed;
};

class RedditRedirect : public RedditFetch, public testing::WithParamInterface<RedirectCase> {};

TEST_P(RedditRedirect, IsFollowedOnlyOnTheForumsHttpsOrigin) {
  const std::string location = GetParam().location;
  // The copy of `location` belongs to the handler, which is kept by the server and called later.
  serve([location](const BackendTest::Recorded& request) {
    // The search itself is redirected, straight to a thread page, so the thread is then read from
    // the page's first listing and no search result is needed.
    if (request.target.starts_with("/search.json"))
      return BackendTest::Reply{BackendTest::answer("", "Location: " + location + "\r\n", 302)};
    return BackendTest::Reply{BackendTest::answer(thread_page("moved"), "Content-Type: application/json\r\n")};
  });
  if (GetParam().followed) {
    const RedditThread thread = fetch();
    ASSERT_TRUE(thread.thread);
    EXPECT_EQ(thread.thread->id, "moved");
    EXPECT_EQ(platform().requests().back().target, "/r/videos/comments/moved/t/.json");
  } else {
    EXPECT_THROW(fetch(), std::invalid_argument);
    // The one request is the search.
    EXPECT_EQ(platform().requests().size(), 1u);
  }
}

// Followed are a full https URL on the forum's host and a bare path, which resolves against it.
// Refused are plain http, another host, a scheme-relative URL to another host, a host that merely
// begins with the forum's name, and user information before the right host.
INSTANTIATE_TEST_SUITE_P(Locations, RedditRedirect,
                         testing::Values(RedirectCase{"https://www.reddit.com/r/videos/comments/moved/t/.json", true},
                                         RedirectCase{"/r/videos/comments/moved/t/.json", true},
                                         RedirectCase{"http://www.reddit.com/r/videos/comments/moved/t/.json", false},
                                         RedirectCase{"https://www.youtube.com/r/videos/comments/moved/t/.json", false},
                                         RedirectCase{"//www.youtube.com/r/x.json", false},
                                         RedirectCase{"https://www.reddit.com.evil.example/r/x.json", false},
                                         RedirectCase{"https://user@www.reddit.com/r/x.json", false}));

// A status such as 429 is reported as not found too, not just a 404.
TEST_F(RedditFetch, AnotherStatusIsNotFound) {
  serve([](const BackendTest::Recorded&) { return BackendTest::Reply{BackendTest::answer("", "", 429)}; });
  EXPECT_THROW(fetch(), Pavona::NotFoundException);
}

struct ThreadIdCase {
  const char* id;
  const char* subreddit;
};

class RedditThreadIds : public RedditFetch, public testing::WithParamInterface<ThreadIdCase> {};

// The search succeeds and offers one link, but its id or subreddit has the wrong form. A count of
// one request shows that the check comes before the thread page is asked for.
TEST_P(RedditThreadIds, OfAnotherFormNeverReachAPath) {
  const std::string link = link_json(GetParam().id, 3, GetParam().subreddit);
  serve([link](const BackendTest::Recorded&) {
    return BackendTest::Reply{BackendTest::answer(search_answer(link), "Content-Type: application/json\r\n")};
  });
  EXPECT_THROW(fetch(), std::invalid_argument);
  EXPECT_EQ(platform().requests().size(), 1u);
}

// Each case spoils one field: dot segments, a `?` that would start a query, an empty id, or a
// space.
INSTANTIATE_TEST_SUITE_P(Ids, RedditThreadIds,
                         testing::Values(ThreadIdCase{"../../api", "videos"}, ThreadIdCase{"abc", "videos/../x"},
                                         ThreadIdCase{"abc?x=1", "videos"}, ThreadIdCase{"", "videos"},
                                         ThreadIdCase{"abc", "vid eos"}));

// The server is running all the same, so an empty record means that the id was checked before the
// search was sent.
TEST_F(RedditFetch, AVideoIdOfAnotherFormIsRefusedBeforeAnyRequest) {
  serve([](const BackendTest::Recorded&) { return BackendTest::Reply{BackendTest::answer("[]")}; });
  EXPECT_THROW(fetch("a b"), std::invalid_argument);
  EXPECT_TRUE(platform().requests().empty());
}

}  // namespace
