#pragma once
// The server program in front of the fake platform that serves the recordings and the
// hand-made answers of tests/fixtures/platform-handmade (NIMBREL_HANDMADE_FIXTURES), with the
// fake companion configured: one pair for each suite that derives from it.
#include <gtest/gtest.h>

#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace ApiTest {

class HandmadeServer : public testing::Test {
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
    server_ = nullptr;
    platform_ = nullptr;
  }

  static inline TestSupport::FakePlatform* platform_ = nullptr;
  static inline StartupTest::ReadyServer* server_ = nullptr;
};

}  // namespace ApiTest
