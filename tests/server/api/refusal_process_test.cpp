// A video the platform refuses with a reason holding "&", "<", ">" and '"' (the hand-made
// companion answer for refusedVid1 in tests/fixtures/platform-handmade), asked of the server
// program: the JSON error carries the reason as the platform wrote it. (No page route shows a
// refusal while a companion is configured: the error page's side is in error_pages_test.)
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "lib/json/lookup.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"

namespace {

constexpr const char* kReason = R"(Blocked in <b>your</b> country & "elsewhere")";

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
  const HttpTest::Reply reply = server_->ask("GET", "/api/v1/videos/refusedVid1");
  EXPECT_EQ(reply.status, 500);
  const boost::json::value error = boost::json::parse(reply.body);
  EXPECT_EQ(Json::as_string(error, "error"), kReason) << reply.body;
}

}  // namespace
