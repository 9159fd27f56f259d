/*
 * Runs the status handlers inside a real test server and checks what a client receives for
 * unmatched paths, escaped exceptions and a database outage. A suite-wide fake platform answers
 * the short-link lookups, and its request log shows how often a handler went out to it. The
 * fixture registers the handlers and a few failing routes, then each test fetches a target and
 * inspects status, Location and body. The log is shared by all tests, so they compare its size
 * before and after a fetch, not its absolute size.
 */
#include "server/startup/status_handlers.hpp"

#include "server/base/config/config.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/web/http/context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using HttpTest::fetch;
using HttpTest::Reply;
using Pavona::Core::Task;
using Pavona::Http::Context;

// The fake platform serving the hand-made short-link answers, and the server's platform
// client pool pointed at it, for the whole suite.
class ShortLinkPlatform : public ::testing::Environment {
 public:
  // The order matters: the overrides are taken from the running fake, and the client resolution
  // receives only a raw pointer to them. That is why both live in static members and not in
  // locals.
  void SetUp() override {
    TestSupport::FakePlatform::Options options;
    options.case_folders = {std::filesystem::path(NIMBREL_SOURCE_DIR) / "tests/fixtures/short_links"};
    fake = std::make_unique<TestSupport::FakePlatform>(options);
    overrides = std::make_unique<Pavona::Net::HostOverrides>(fake->host_overrides());
    Pavona::set_config(Pavona::Config{});
    Pavona::YtBackend::set_client_resolution(overrides.get());
  }
  void TearDown() override {
    // The pointer is cleared before the fake goes away, so no client made later is directed to a
    // platform that has stopped.
    Pavona::YtBackend::set_client_resolution(nullptr);
    fake.reset();
  }

  // Static, so that tests can read the request log without holding the environment object; null
  // before SetUp and again after TearDown.
  static inline std::unique_ptr<TestSupport::FakePlatform> fake;
  static inline std::unique_ptr<Pavona::Net::HostOverrides> overrides;
};

// Initialising a namespace-scope constant registers the environment before the tests run.
// GoogleTest takes ownership of the pointer, so nothing here may delete it.
const auto* const kPlatform = ::testing::AddGlobalTestEnvironment(new ShortLinkPlatform);

class StatusHandlerTest : public HttpTest::ServerTest {
 protected:
  StatusHandlerTest() {
    services_.platform_pool = &platform_pool_;
    // The server keeps the address of the member, so a test may still change services_ after
    // construction and the handlers see the change.
    server_.settings().services = &services_;
    server_.error(404, Pavona::Startup::not_found_handler);
    server_.error(500, Pavona::Startup::server_error_handler);
    // What the before-all filter gives every routed request.
    server_.before_all("/*", [](Context& ctx) -> Task<void> {
      Pavona::Users::Preferences preferences;
      preferences.locale = "en-US";
      Pavona::Users::state_of(ctx).preferences = std::move(preferences);
      co_return;
    });
    server_.get("/info", [](Context&) -> Task<std::string> {
      // The co_return below is never reached, but it makes the lambda a coroutine. Without it the
      // exception would leave the call itself instead of travelling through the awaited task.
      throw Pavona::InfoException("This video is <b>private</b>");
      co_return "";
    });
    server_.get("/unavailable-de", [](Context& ctx) -> Task<std::string> {
      // Replaces the en-US set by the filter, so a German page proves that the handler reads the
      // language of this request.
      Pavona::Users::changed_preferences_of(ctx).locale = "de";
      co_return co_await Pavona::Startup::unavailable_handler(ctx, nullptr);
    });
    server_.get("/crash", [](Context&) -> Task<std::string> {
      throw std::runtime_error("bad <input>");
      co_return "";
    });
  }
  // The shipped translations, for the pages told in the visitor's language.
  static void SetUpTestSuite() {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(std::filesystem::path(NIMBREL_SOURCE_DIR) / "server/locales");
  }
  // Puts empty tables back, because LOCALE_TABLES is global and would otherwise carry over into
  // later suites.
  static void TearDownTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables(); }

  // Serves one GET; the reply is written through the captured reference, so serve must have
  // finished the task before the return reads it.
  Reply get(const std::string& target) {
    Reply reply;
    serve([&](int port) -> Task<void> { reply = co_await fetch(port, "GET", target); });
    return reply;
  }

  // The platform's clients, fresh for each case; no public address unless a test gives one.
  Pavona::YtBackend::YoutubeConnectionPool platform_pool_ = Pavona::YtBackend::make_platform_client_pool(4);
  Pavona::Process::Services services_;
};

struct RedirectCase {
  // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  std::string target;
  std::string want_location;
  // Requests added by this one fetch; 0 means the path was turned down without asking the
  // platform.
  std::size_t want_platform_requests;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the struct.
void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class NotFound : public StatusHandlerTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(NotFound, RedirectsToTheLocalPage) {
  const RedirectCase& c = GetParam();
  const std::size_t before = ShortLinkPlatform::fake->requests().size();
  Reply reply = get(c.target);
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), c.want_location);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(ShortLinkPlatform::fake->requests().size() - before, c.want_platform_requests);
}

// A video keeps its query behind the id: /abcdefghijk?t=5 gives /watch?v=abcdefghijk&t=5. A
// channel drops it, and eleven letters alone do not make a video, as channel1234 shows. A lookup
// that yields no usable target ends at "/". The segment taken from the canonical link is encoded
// again, so "><b> becomes %22%3E%3Cb%3E and cannot break out of the header or path. Old
// storyboards lose the /v1/storyboards prefix, keep their query as it was sent, and get a "?" even
// when it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotFound,
    ::testing::Values(
        RedirectCase{"VideoIdWithQuery", "/abcdefghijk?t=5&x=a+b%3Cc%3E", "/watch?v=abcdefghijk&t=5&x=a+b%3Cc%3E", 2},
        RedirectCase{"VideoIdWithoutQuery", "/abcdefghijk", "/watch?v=abcdefghijk", 2},
        RedirectCase{"MovedNameFollowsOneRedirectToItsChannel", "/Kurzgesagt", "/channel/UCsXVk37bltHxD1rDPwtNM8Q", 2},
        RedirectCase{"ElevenLetterNameIsAChannel", "/channel1234?t=1", "/channel/UCeleven", 1},
        RedirectCase{"UnknownVideo", "/missingvid1", "/", 2},
        RedirectCase{"CanonicalLinkWithoutAddress", "/nohrefpage", "/", 1},
        RedirectCase{"CanonicalSegmentIsFormEncoded", "/hostilepage", "/channel/UC%22%3E%3Cb%3Ex%3Fy%3D1%26z", 1},
        RedirectCase{"EmptyAnswer", "/emptybody", "/", 1}, RedirectCase{"TwoSegments", "/abcdefghijk/more", "/", 0},
        RedirectCase{"HyphenInAName", "/some-name", "/", 0}, RedirectCase{"EscapedCharacters", "/a%20b", "/", 0},
        RedirectCase{"OldStoryboard", "/v1/storyboards/sb/i/abc/storyboard3_L1/M0.jpg?sqp=x%2By&sigh=z",
                     "/sb/i/abc/storyboard3_L1/M0.jpg?sqp=x%2By&sigh=z", 0},
        RedirectCase{"OldStoryboardWithoutQuery", "/v1/storyboards/sb/x", "/sb/x?", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the storyboard rewrite is off, so the path counts as a short link with several segments,
// which leads to "/" without a lookup.
TEST_F(StatusHandlerTest, WithAPublicBaseUrlOldStoryboardsAreShortLinksLikeAnyPath) {
  services_.public_base_url = "https://pv.example";
  const std::size_t before = ShortLinkPlatform::fake->requests().size();
  Reply reply = get("/v1/storyboards/sb/x?a=1");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), "/");
  EXPECT_EQ(ShortLinkPlatform::fake->requests().size(), before);
}

TEST_F(StatusHandlerTest, AnEscapedExceptionGetsTheErrorPageWithItsMessageEscaped) {
  Reply info;
  Reply crash;
  serve([&](int port) -> Task<void> {
    info = co_await fetch(port, "GET", "/info");
    crash = co_await fetch(port, "GET", "/crash");
  });
  EXPECT_EQ(info.status, 500);
  EXPECT_NE(info.body.find("This video is &lt;b&gt;private&lt;/b&gt;"), std::string::npos);
  // An InfoException shows only its message, whereas the runtime_error below also brings the issue
  // template.
  EXPECT_EQ(info.body.find("error-issue-template"), std::string::npos);
  EXPECT_EQ(crash.status, 500);
  EXPECT_NE(crash.body.find("error-issue-template"), std::string::npos);
  EXPECT_NE(crash.body.find("bad &lt;input&gt;"), std::string::npos);
  // Finding the escaped text does not rule out a second, raw copy elsewhere on the page, so its
  // absence is checked too.
  EXPECT_EQ(crash.body.find("bad <input>"), std::string::npos);
}

TEST_F(StatusHandlerTest, TheDatabaseOutagePageSpeaksTheVisitorsLanguage) {
  const Reply reply = get("/unavailable-de");
  EXPECT_EQ(reply.status, 503);
  const std::string german = Pavona::Frontend::translated("de", "error_database_unreachable").str();
  // Guards the next check: if the lookup gave back the bare key, finding that in the body would
  // prove no translation.
  EXPECT_NE(german, "error_database_unreachable");
  EXPECT_NE(reply.body.find(german), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("The server cannot reach its database"), std::string::npos);
}

TEST_F(StatusHandlerTest, AnUnmatchedApiPathIsLeftAlone) {
  Pavona::Http::RouteList& exclude = server_.exception_exclude();
  const std::vector<std::string> api = {"/api/v1/*"};
  // Without this entry the 404 handler would treat the path as a short link of several segments
  // and redirect it to "/".
  exclude.add("GET", api);
  const std::size_t before = ShortLinkPlatform::fake->requests().size();
  Reply reply = get("/api/v1/nothing");
  EXPECT_EQ(reply.header("Location"), std::nullopt);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(ShortLinkPlatform::fake->requests().size(), before);
}

}  // namespace
