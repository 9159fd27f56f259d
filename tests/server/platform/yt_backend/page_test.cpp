/*
 * Fetches pages from the fake platform and checks the request headers, the handling of statuses
 * and encodings, and the single retry. A page comes back to the caller whatever its status; what
 * counts as a failed attempt is a connection closed without an answer or a body that can't be
 * decoded. Each test starts the platform before it fetches, and the request, connection and pool
 * counts then show whether a retry took place.
 */
#include "server/platform/yt_backend/page.hpp"

#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "server/platform/yt_backend/yt_headers.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <string>
#include <utility>
#include <vector>

using namespace BackendTest;
using Pavona::Core::Task;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class PageTest : public Fixture {
 protected:
  PageTest() {
    // The consent cookie contains a drawn number. A source that returns 537 whatever the bounds
    // makes the cookie predictable.
    Pavona::YtBackend::set_random_source([](std::uint64_t, std::uint64_t) { return 537; });
  }

  YoutubeAPI::Page get(std::string target) {
    // Capturing the target by reference works because run returns only when the coroutine has
    // delivered its result.
    return TestSupport::run([&]() -> Task<YoutubeAPI::Page> {
      YoutubeAPI::Page page = co_await YoutubeAPI::get_page(platform_pool(), target);
      co_return page;
    });
  }

  // Gives the exception's message, or "no error" when the fetch succeeds; the page itself is
  // dropped.
  std::string get_error(std::string target) {
    return TestSupport::run([&]() -> Task<std::string> {
      try {
        co_await YoutubeAPI::get_page(platform_pool(), target);
      } catch (const std::exception& e) {
        co_return std::string(e.what());
      }
      co_return std::string("no error");
    });
  }
};

struct AnswerCase {
  // Becomes part of the test's name, so it may contain only letters, digits and underscores.
  const char* name;
  Reply reply;
  int status;
  std::string body;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class PageAnswers : public PageTest, public testing::WithParamInterface<AnswerCase> {};

const std::string kPage = "<html><script>var ytInitialData = {};</script></html>";

}  // namespace

TEST_F(PageTest, IsAGetOfTheWebHostWithTheBrowserHeaders) {
  start_platform([](const Recorded&) { return Reply{answer(kPage, "Content-Type: text/html\r\n")}; });
  const YoutubeAPI::Page page = get("/c/someone?hl=en");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, kPage);
  ASSERT_EQ(platform().requests().size(), 1u);
  const Recorded& sent = platform().requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/c/someone?hl=en");
  EXPECT_EQ(sent.header("Host"), "www.youtube.com");
  EXPECT_EQ(sent.header("User-Agent"), Pavona::YtBackend::kBrowserUserAgent);
  EXPECT_EQ(sent.header("Accept-Encoding"), "gzip, deflate");
  EXPECT_EQ(sent.header("Accept-Language"), "en-us,en;q=0.5");
  // The value starts with the separator even though no other cookie comes before it.
  EXPECT_EQ(sent.header("Cookie"), "; CONSENT=PENDING+537");
  EXPECT_EQ(sent.body, "");
}

TEST_P(PageAnswers, AreTheCallersToRead) {
  // GetParam is static, so the handler can use it without capturing the test.
  start_platform([](const Recorded&) { return GetParam().reply; });
  const YoutubeAPI::Page page = get("/channel/UCabc");
  EXPECT_EQ(page.status, GetParam().status);
  EXPECT_EQ(page.body, GetParam().body);
  // An answer is no failure, whatever its status: it is not asked for again.
  EXPECT_EQ(platform().requests().size(), 1u);
}

// The two compressed rows expect the plain page, so decoding has to happen before the caller sees
// the body. The 404 and 500 rows expect their bodies unchanged.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PageAnswers,
    testing::Values(AnswerCase{"ok", Reply{answer(kPage)}, 200, kPage},
                    AnswerCase{"not_found", Reply{answer("<html>404</html>", {}, 404)}, 404, "<html>404</html>"},
                    AnswerCase{"server_error", Reply{answer("oops", {}, 500)}, 500, "oops"},
                    AnswerCase{"gzip", Reply{answer(gzip(kPage), "Content-Encoding: gzip\r\n")}, 200, kPage},
                    AnswerCase{"deflate", Reply{answer(deflate(kPage), "Content-Encoding: deflate\r\n")}, 200, kPage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageTest, AFailedAttemptIsRetriedOnceOnAFreshClient) {
  start_platform([](const Recorded& r) {
    // The true flag closes the connection, here without a byte of answer. Connections count from
    // 1, so the retry gets a page only if it comes over a new one.
    if (r.connection == 1) return Reply{"", true};
    return Reply{answer(kPage)};
  });
  EXPECT_EQ(get("/user/someone").body, kPage);
  EXPECT_EQ(platform().requests().size(), 2u);
  EXPECT_EQ(platform().connections(), 2);
  // The fresh client takes the place of the failed one; the pool does not grow with the retry.
  EXPECT_EQ(platform_pool().size(), 1u);
}

TEST_F(PageTest, ASecondFailureReachesTheCaller) {
  // The status is a good one, but the body is plain text labelled as gzip, so both attempts fail
  // in decoding.
  start_platform([](const Recorded&) { return Reply{answer("not gzip at all", "Content-Encoding: gzip\r\n")}; });
  EXPECT_NE(get_error("/user/someone"), "no error");
  EXPECT_EQ(platform().requests().size(), 2u);
  EXPECT_EQ(platform_pool().size(), 1u);
}

// A status check leaves the body alone: an answer whose body could not be read (here a corrupt
// gzip stream, which fails get_page twice) still gives its status, asked for once.
TEST_F(PageTest, AStatusCheckDoesNotReadTheBody) {
  start_platform([](const Recorded&) { return Reply{answer("not gzip at all", "Content-Encoding: gzip\r\n", 404)}; });
  const int status = TestSupport::run([this]() -> Task<int> {
    const int got = co_await YoutubeAPI::get_status(platform_pool(), "/channel/UCabc");
    co_return got;
  });
  EXPECT_EQ(status, 404);
  // One request, where get_page makes two for such a body: the decoding error that sets off the
  // retry never comes up.
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(platform().requests()[0].target, "/channel/UCabc");
}
