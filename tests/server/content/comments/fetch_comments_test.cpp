/*
 * Runs fetch_youtube against a local platform server and checks both the request it sends and the
 * document it returns. One group of cases maps the caller's cursor to the continuation token in
 * the request body. Another holds the blocking pool to see where a page is read, then lets it go
 * and checks the result in both formats. The last test needs no server, because the cursor is
 * refused for its length.
 */
#include "server/content/comments/fetch_comments.hpp"

#include "lib/json/parse.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/content/comments/comment_tokens.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

using Pavona::Comments::produce_continuation;

// An answer with a valid but empty item list, enough for the fetch to succeed while the test looks
// at the request.
constexpr const char* kPage = R"({"onResponseReceivedEndpoints": [{"appendContinuationItemsAction":
    {"continuationItems": []}}]})";

// A missing cursor and an empty one are separate cases that must lead to the same token.
struct CursorCase {
  const char* name;
  std::optional<std::string> cursor;
  std::string want_token;  // what the platform must be sent
};

class FetchComments : public BackendTest::Fixture, public testing::WithParamInterface<CursorCase> {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
};

TEST_P(FetchComments, SendsTheTokenTheCursorNames) {
  // The handler ignores the request and gives the same page each time, so a wrong token shows up
  // in the recorded request and not in the document.
  start_platform([](const BackendTest::Recorded&) {
    return BackendTest::Reply{BackendTest::answer(kPage, "Content-Type: application/json\r\n")};
  });
  const std::string document = TestSupport::run([&]() -> Pavona::Core::Task<std::string> {
    std::string page = co_await Pavona::Comments::fetch_youtube(platform_pool(), "vidvidvid01", GetParam().cursor,
                                                                "json", "en-US", false, std::string("DE"), "new");
    co_return page;
  });
  // Comparing the text whole also fixes the key order and shows that no commentCount or
  // continuation is written when the answer has none.
  EXPECT_EQ(document, R"({"videoId":"vidvidvid01","comments":[]})");
  // An assertion, because the lines below index the first request and would read past the end of
  // an empty list.
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(platform().requests()[0].target, "/youtubei/v1/next?prettyPrint=false");
  const boost::json::object body = Json::parse_object(platform().requests()[0].body);
  EXPECT_EQ(body.at("continuation").as_string(), GetParam().want_token);
  // The region argument, DE, has to arrive in the client context of the request.
  EXPECT_EQ(body.at("context").at("client").at("gl").as_string(), "DE");
}

// The wanted tokens are built with the same video id and the same "new" order that the test passes
// to the fetch, so these must change together. The raw cursor is wrapped in a token first, while
// the last case is already a token and is sent unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cursors, FetchComments,
    testing::Values(CursorCase{"None", std::nullopt, produce_continuation("vidvidvid01", "", "new")},
                    CursorCase{"Empty", std::string(), produce_continuation("vidvidvid01", "", "new")},
                    CursorCase{"RawCursor", std::string("ADSJ_cursor"),
                               produce_continuation("vidvidvid01", "ADSJ_cursor", "new")},
                    CursorCase{"Token", std::string("Eg0SC3Rva2VuLWFzLWdpdmVu"), "Eg0SC3Rva2VuLWFzLWdpdmVu"}),
    [](const testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

// A page is read and written on the blocking pool: with the pool held the fetch waits for it
// while the loop goes on, and once the pool is let go it gives the page as before, in JSON and
// in HTML.
class CommentPages : public BackendTest::Fixture {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
};

TEST_F(CommentPages, APageIsReadOnTheBlockingPool) {
  const std::string page =
      R"({"onResponseReceivedEndpoints": [{"reloadContinuationItemsCommand": {"slot": "RELOAD_CONTINUATION_SLOT_BODY",
      "continuationItems": [{"commentThreadRenderer": {"comment": {"commentRenderer": {"commentId": "Ugheld",
      "authorText": {"simpleText": "Ann"}, "authorEndpoint": {"browseEndpoint": {"browseId": "UCann", "canonicalBaseUrl": "/@ann"}}, "authorIsChannelOwner": false,
      "contentText": {"runs": [{"text": "held and read"}]}, "publishedTimeText": {"runs": [{"text": "2 days ago"}]},
      "authorThumbnail": {"thumbnails": [{"url": "https://yt3.ggpht.com/x", "width": 48, "height": 48}]},
      "actionButtons": {"commentActionButtonsRenderer": {"likeButton": {"toggleButtonRenderer":
      {"accessibilityData": {"accessibilityData": {"label": "Like"}}}}}}}}}}]}}]})";
  start_platform([page](const BackendTest::Recorded&) {
    return BackendTest::Reply{BackendTest::answer(page, "Content-Type: application/json\r\n")};
  });
  // Gives a callable that creates a new task per call, since a task is run once and both formats
  // need their own. The format is captured by copy, so it does not depend on the loop variable or
  // on the argument of the outer call.
  auto fetch = [this](const std::string& format) {
    return std::function<Pavona::Core::Task<std::string>()>([this, format] {
      return Pavona::Comments::fetch_youtube(platform_pool(), "vidvidvid01", std::nullopt, format, "en-US", false,
                                             std::nullopt);
    });
  };
  // A first fetch opens the connection, whose set-up also uses the pool.
  TestSupport::run([&]() -> Pavona::Core::Task<void> { co_await fetch("json")(); });
  for (const char* format : {"json", "html"}) {
    SCOPED_TRACE(format);
    const auto [run, document] = TestSupport::run_held(fetch(format));
    // Reaching the pool and not ending while it is held are checked separately: a fetch that
    // stalled before the pool would satisfy the second check alone. The end is asserted, because
    // the document is parsed next and exists only after a finished run.
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the page was read while the blocking pool was held";
    ASSERT_TRUE(run.ended);
    const boost::json::value doc = Json::parse(document);
    // The JSON form holds the comments as objects, while the HTML form holds one string of markup,
    // so the same text is looked for in different places.
    if (std::string_view(format) == "json") {
      EXPECT_EQ(doc.at("comments").at(0).at("commentId"), "Ugheld");
      EXPECT_EQ(doc.at("comments").at(0).at("content"), "held and read");
    } else {
      EXPECT_NE(doc.at("contentHtml").as_string().find("held and read"), boost::json::string::npos);
    }
  }
}

TEST(FetchCommentsBound, RefusesAnOverlongCursorBeforeAnyRequest) {
  // A pool that is never asked: the cursor is refused first.
  Pavona::YtBackend::YoutubeConnectionPool unused = Pavona::YtBackend::make_platform_client_pool(1);
  // One character over kMaxCommentToken is the shortest cursor that must be refused. The exception
  // has to come out of the coroutine and through run to be seen here.
  EXPECT_THROW(TestSupport::run([&]() -> Pavona::Core::Task<std::string> {
                 std::string page = co_await Pavona::Comments::fetch_youtube(
                     unused, "vid", std::string(Pavona::Comments::kMaxCommentToken + 1, 'x'), "json", "en-US", false,
                     std::nullopt);
                 co_return page;
               }),
               std::length_error);
}

}  // namespace
