/*
 * Runs the community fetches against a fake platform and checks both sides: the request that went
 * out and the JSON document that came back. A test first sets the platform's answer, then lets a
 * coroutine run to its end, and last reads the recorded requests. Posts come back from three kinds
 * of request: a channel's first page, a further page named by a cursor, and a single post. The
 * last test swaps the plain runner for one that holds the blocking pool.
 */
#include "server/content/channels/community.hpp"

#include "lib/json/parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/content/channels/community_cursor.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace BackendTest;
using Pavona::Core::Task;

namespace {

// Closes its own braces, so a test can splice it between text that opens a "contents" array and
// text that closes it.
const std::string kPost = R"({"backstagePostThreadRenderer": {"post": {"backstagePostRenderer": {
  "postId": "UgPOST", "authorText": {"runs": [{"text": "A"}]},
  "authorThumbnail": {"thumbnails": [{"url": "https://yt3.ggpht.com/a=s48-c"}]},
  "publishedTimeText": {"runs": [{"text": "1 day ago"}]},
  "actionButtons": {"commentActionButtonsRenderer": {"likeButton": {"toggleButtonRenderer":
    {"accessibilityData": {"accessibilityData": {"label": "3 likes"}}}}}}}}}})";

class CommunityFetch : public Fixture {
 protected:
  // The tables are a process-wide value, loaded before the suite's first test. The parameterised
  // suite below inherits this and loads them for itself.
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }

  // Gives the same body to whatever is asked, so a wrong request shows only in the recorded
  // requests. Call it before a fetch; the handler keeps its own copy of the body.
  void serve(const std::string& body) {
    start_platform([body](const Recorded&) { return Reply{answer(body, "Content-Type: application/json\r\n")}; });
  }
  // The names stay in the order they were sent, so comparing the whole list catches a missing, an
  // added and a moved member.
  std::vector<std::string> keys_sent(std::size_t i) {
    std::vector<std::string> keys;
    for (const auto& member : Json::parse_object(platform().requests().at(i).body)) keys.emplace_back(member.key());
    return keys;
  }
  std::string sent(std::size_t i, const char* key) {
    return std::string(Json::parse_object(platform().requests().at(i).body).at(key).as_string());
  }
  // Waits for the coroutine, so the references it captures stay valid. What the fetch throws
  // reaches the caller, which the tests of broken pages rely on.
  std::string fetch(std::optional<std::string> cursor) {
    return TestSupport::run([&]() -> Task<std::string> {
      std::string doc = co_await Pavona::fetch_channel_community(platform_pool(), "UCmine", cursor, "en-US", "");
      co_return doc;
    });
  }

  TestSupport::FixedClock clock_;
};

// Without a cursor the channel goes out as "browseId" and the tab as "params", with no
// "continuation".
TEST_F(CommunityFetch, TheFirstPageAsksForThePostsTab) {
  serve(R"({"contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true,
          "content": {"sectionListRenderer": {"contents": [{"itemSectionRenderer": {"contents": [)" +
        kPost + "]}}]}}}}]}}}");
  const boost::json::value doc = Json::parse(fetch(std::nullopt));
  EXPECT_EQ(doc.at("authorId"), "UCmine");
  EXPECT_EQ(doc.at("comments").at(0).at("commentId"), "UgPOST");
  // Stops the test here if the count is wrong, since the next line indexes the requests without a
  // check.
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(platform().requests()[0].target, "/youtubei/v1/browse?prettyPrint=false");
  EXPECT_EQ(keys_sent(0), (std::vector<std::string>{"browseId", "context", "params"}));
  EXPECT_EQ(sent(0, "browseId"), "UCmine");
  EXPECT_EQ(sent(0, "params"), "EgVwb3N0c_IGBAoCSgA%3D");
}

// Neither "browseId" nor "params" is sent: channel and cursor travel together inside the one
// continuation token.
TEST_F(CommunityFetch, AFurtherPageCarriesTheCursorWithTheCallersChannel) {
  serve(R"({"continuationContents": {"itemSectionContinuation": {"contents": [)" + kPost + "]}}}");
  const boost::json::value doc = Json::parse(fetch(std::string("Y3Vyc29y")));
  EXPECT_EQ(doc.at("comments").as_array().size(), 1u);
  EXPECT_EQ(keys_sent(0), (std::vector<std::string>{"context", "continuation"}));
  EXPECT_EQ(sent(0, "continuation"), Pavona::community_continuation_token("UCmine", "Y3Vyc29y"));
}

struct BrokenPage {
  const char* answer;
  bool info;  // InfoException "Can't extract community data", else another error
};

class CommunityFurtherPages : public CommunityFetch, public testing::WithParamInterface<BrokenPage> {};

// A fetch that returns normally is a failure too. An InfoException ends in the first clause and
// other standard exceptions in the second, and each clause checks that the case wanted its kind.
TEST_P(CommunityFurtherPages, WithoutTheirItemsFail) {
  serve(GetParam().answer);
  try {
    fetch(std::string("Y3Vyc29y"));
    ADD_FAILURE() << "no error";
  } catch (const Pavona::InfoException& e) {
    EXPECT_TRUE(GetParam().info);
    EXPECT_STREQ(e.what(), "Can't extract community data");
  } catch (const std::exception& e) {
    EXPECT_FALSE(GetParam().info) << e.what();
  }
}

// A section that is absent, or a number, gives the InfoException. An array in its place, or
// "contents" that is an object or an empty array, gives another error.
INSTANTIATE_TEST_SUITE_P(
    Answers, CommunityFurtherPages,
    testing::Values(BrokenPage{"{}", true}, BrokenPage{R"({"continuationContents": {}})", true},
                    BrokenPage{R"({"continuationContents": {"itemSectionContinuation": {}}})", true},
                    BrokenPage{R"({"continuationContents": {"itemSectionContinuation": 3}})", true},
                    BrokenPage{R"({"continuationContents": {"itemSectionContinuation": []}})", false},
                    BrokenPage{R"({"continuationContents": {"itemSectionContinuation":
                                                      {"contents": {}}}})",
                               false},
                    BrokenPage{R"({"continuationContents": {"itemSectionContinuation":
                                                      {"contents": []}}})",
                               false}));

// The browse id is the same whichever channel is meant; channel and post are named only in the
// parameters. The answer has the shape of a tab's page.
TEST_F(CommunityFetch, OnePostIsAskedForByItsDetailParameters) {
  serve(R"({"contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true,
          "content": {"sectionListRenderer": {"contents": [{"itemSectionRenderer": {"contents": [)" +
        kPost + "]}}]}}}}]}}}");
  const std::string text = TestSupport::run([this]() -> Task<std::string> {
    std::string doc = co_await Pavona::fetch_channel_community_post(platform_pool(), "UCmine", "UgPOST", "en-US", "");
    co_return doc;
  });
  const boost::json::value doc = Json::parse(text);
  EXPECT_EQ(doc.at("singlePost"), true);
  EXPECT_EQ(sent(0, "browseId"), "FEpost_detail");
  EXPECT_EQ(sent(0, "params"), Pavona::community_post_params("UCmine", "UgPOST"));
}

// The posts are read and written on the blocking pool: with the pool held a fetch waits for it
// while the loop goes on, and once the pool is let go it gives the document as before.
TEST_F(CommunityFetch, PagesAndPostsAreWrittenOnTheBlockingPool) {
  const std::string tab = R"({"contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer":
    {"selected": true, "content": {"sectionListRenderer": {"contents": [{"itemSectionRenderer": {"contents": [)" +
                          kPost + "]}}]}}}}]}}}";
  const std::string further = R"({"continuationContents": {"itemSectionContinuation": {"contents": [)" + kPost + "]}}}";
  // One platform serves all three fetches, so it tells a further page by the "continuation" member
  // in the request body.
  start_platform([tab, further](const Recorded& request) {
    const bool continued = request.body.find("\"continuation\"") != std::string::npos;
    return Reply{answer(continued ? further : tab, "Content-Type: application/json\r\n")};
  });
  using Fetch = std::function<Task<std::string>()>;
  // Functions that make a fetch, not fetches already made, so that each one can begin under the
  // held pool.
  const std::pair<const char*, Fetch> fetches[] = {
      {"first page",
       [this] { return Pavona::fetch_channel_community(platform_pool(), "UCmine", std::nullopt, "en-US", ""); }},
      {"further page",
       [this] {
         return Pavona::fetch_channel_community(platform_pool(), "UCmine", std::string("Y3Vyc29y"), "en-US", "");
       }},
      {"one post",
       [this] { return Pavona::fetch_channel_community_post(platform_pool(), "UCmine", "UgPOST", "en-US", ""); }},
  };
  for (const auto& [name, fetch] : fetches) {
    SCOPED_TRACE(name);
    const auto [run, document] = TestSupport::run_held(fetch);
    // Reaching the pool is checked first: otherwise a fetch stuck earlier would also count as not
    // ended while held. The document is read only once the run has ended.
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the posts were written while the blocking pool was held";
    ASSERT_TRUE(run.ended);
    const boost::json::value doc = Json::parse(document);
    EXPECT_EQ(doc.at("authorId"), "UCmine");
    EXPECT_EQ(doc.at("comments").at(0).at("commentId"), "UgPOST");
  }
}

}  // namespace
