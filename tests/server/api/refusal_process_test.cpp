// A video the platform refuses with a reason holding "&", "<", ">" and '"' (the hand-made
// companion answer for refusedVid1 in tests/fixtures/platform-handmade), asked of the server
// program: the JSON error carries the reason as the platform wrote it, and an error page shows
// it escaped once, so that the visitor reads the platform's words.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "lib/json/lookup.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"

namespace {

constexpr const char* kReason = R"(Blocked in <b>your</b> country & "elsewhere")";
constexpr const char* kEscapedOnce = "Blocked in &lt;b&gt;your&lt;/b&gt; country &amp; &quot;elsewhere&quot;";

class RefusalReason : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::FakePlatform::Options options;
    options.case_folders = {TestSupport::PlatformFixtures::default_folder(), NIMBREL_HANDMADE_FIXTURES};
    platform_ = new TestSupport::FakePlatform(options);
    server_ = new StartupTest::ReadyServer(
        platform_->environment(), {}, {},
        StartupTest::companion_text(platform_->companion_url(), platform_->companion_key()));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete platform_;
  }

  static inline TestSupport::FakePlatform* platform_ = nullptr;
  static inline StartupTest::ReadyServer* server_ = nullptr;
};

TEST_F(RefusalReason, JsonErrorsCarryThePlatformsText) {
  // Twice: the second answer comes from the stored refusal.
  for (int i = 0; i < 2; ++i) {
    const HttpTest::Reply reply = server_->ask("GET", "/api/v1/videos/refusedVid1");
    EXPECT_EQ(reply.status, 500);
    const boost::json::value error = boost::json::parse(reply.body);
    EXPECT_EQ(Json::as_string(error, "error"), kReason) << reply.body;
  }
}

TEST_F(RefusalReason, PagesShowItEscapedOnce) {
  for (int i = 0; i < 2; ++i) {
    const HttpTest::Reply reply = server_->ask("GET", "/latest_version?id=refusedVid1&itag=18");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/html");
    EXPECT_NE(reply.body.find(kEscapedOnce), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("&amp;amp;"), std::string::npos);
    EXPECT_EQ(reply.body.find("&amp;lt;"), std::string::npos);
    EXPECT_EQ(reply.body.find("<b>your"), std::string::npos);
  }
}

}  // namespace
