// The home page of the real server program (against the test database) in headless Chromium:
// styles and icons load, the browser reports no error although the page runs under the
// server's own content security policy, and a search submit reaches /search.
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

TEST(HomePageInBrowser, LoadsStyledAndSearches) {
  // The platform is the fake: a path that no route serves is looked up there.
  TestSupport::FakePlatform platform;
  // The search page as the home page: the default one is a feed.
  StartupTest::ReadyServer ready(platform.environment(), NIMBREL_ASSETS_DIR,
                                 "default_user_preferences:\n  default_home: \"Search\"\n");
  StartupTest::ServerProcess& server = ready.process();
  const int port = ready.port();
  ASSERT_NE(port, 0) << server.out();

  const std::string screenshot = std::string{NIMBREL_ARTEFACTS_DIR} + "/home_page.png";
  std::filesystem::create_directories(NIMBREL_ARTEFACTS_DIR);
  std::filesystem::remove(screenshot);

  TestSupport::ChildProcess::Options options;
  options.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(port), screenshot}, options);
  const int status = browser.wait(std::chrono::seconds(120));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << server.out();
  const auto result = boost::json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

  EXPECT_TRUE(result.at("homeConsole").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());

  const auto& page = result.at("page").as_object();
  EXPECT_EQ(page.at("title").as_string(), "Pavona - Search");
  EXPECT_EQ(page.at("gridDisplay").as_string(), "flex");  // the grid style sheet applies
  EXPECT_EQ(page.at("bodyMargin").as_string(), "0px");    // our own style sheet applies
  EXPECT_NE(std::string{page.at("iconFont").as_string()}.find("Ionicons"), std::string::npos);
  EXPECT_TRUE(page.at("iconFontLoaded").as_bool());
  EXPECT_EQ(page.at("focused").as_string(), "searchbox");
  EXPECT_NE(std::string{result.at("afterSearch").as_string()}.find("/search?q=cats+%26+dogs"), std::string::npos);
  EXPECT_TRUE(std::filesystem::file_size(screenshot) > 0);

  // The program's request log (which keeps search terms out): what the browser asked for.
  for (const char* line :
       {" GET /css/default.css?v=", " GET /fonts/ionicons.woff2?", " GET /js/handlers.js?v=", " GET /search "})
    EXPECT_TRUE(server.wait_for_output(line)) << line << "\n" << server.out();
}

}  // namespace
