// The preferences and data-control pages of the real server program in headless Chromium, at a
// desktop's width (1280 pixels) and a phone's (390): the form changes the theme, the language
// and the player settings and the pages follow (the save returns to the page that opened the preferences), the top
// bar's theme link switches back, and an OPML file uploaded through the data-control form becomes the account's
// subscriptions (the platform cannot be reached here, so the channel stays unchecked). No page runs past the window's
// edges or shows a translation key, the browser reports no script error, and the screenshots, "<page>_<width>.png", are
// kept as artefacts.
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr const char* kChannel = "UCbbbbbbbbbbbbbbbbbbbbbb";

std::vector<std::string> texts(const json::value& list) {
  std::vector<std::string> out;
  for (const json::value& item : list.as_array())
    out.emplace_back(item.is_string() ? std::string(item.as_string()) : json::serialize(item));
  return out;
}

// Every platform host on a port nobody listens on: the platform is out of reach.
StartupTest::EnvironmentOverrides unreachable_platform() {
  std::string resolve;
  for (const std::string& host : TestSupport::FakePlatform::hosts()) {
    if (!resolve.empty()) resolve += ',';
    resolve += host + ":443=127.0.0.1:9";
  }
  return {{"NIMBREL_TEST_RESOLVE", resolve}};
}

TEST(PreferencesPages, TheFormChangesWhatThePagesShowAndAnOpmlFileIsImported) {
  StartupTest::ReadyServer ready(unreachable_platform(), NIMBREL_ASSETS_DIR, "captcha_enabled: false\n");
  ASSERT_NE(ready.port(), 0) << ready.process().out();
  ApiTest::make_tables(ready);

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_PREFERENCES_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()),
       NIMBREL_ARTEFACTS_DIR, NIMBREL_ENGLISH_TEXTS, kChannel},
      child);
  const int status = browser.wait(std::chrono::seconds(280));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  const json::object result = json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

  const json::array& widths = result.at("widths").as_array();
  ASSERT_EQ(widths.size(), 2u);
  for (const json::value& value : widths) {
    const json::object& shot = value.as_object();
    const std::int64_t width = shot.at("width").as_int64();
    SCOPED_TRACE("at " + std::to_string(width) + " pixels");
    EXPECT_EQ(shot.at("afterSave").as_string(), "/privacy");
    EXPECT_EQ(shot.at("savedNotices").as_int64(), 0);
    EXPECT_EQ(shot.at("lang").as_string(), "de");
    EXPECT_EQ(shot.at("theme").as_string(), "dark-theme");
    EXPECT_EQ(shot.at("speed").as_string(), "1.5");
    EXPECT_TRUE(shot.at("autoplay").as_bool());
    EXPECT_EQ(shot.at("themeAfterToggle").as_string(), "light-theme");
    EXPECT_EQ(shot.at("imported").as_int64(), 200);
    // The import goes back to where the data-control page was reached from.
    EXPECT_EQ(shot.at("afterImport").as_string(), "/privacy");
    EXPECT_EQ(texts(shot.at("pageErrors")), std::vector<std::string>{});
    for (const json::value& entry : shot.at("pages").as_array()) {
      const json::object& page = entry.as_object();
      const std::string name(page.at("name").as_string());
      SCOPED_TRACE(name);
      EXPECT_EQ(page.at("status").as_int64(), 200);
      EXPECT_LE(page.at("scrollWidth").as_int64(), width);
      EXPECT_EQ(texts(page.at("overflowing")), std::vector<std::string>{});
      EXPECT_EQ(texts(page.at("keys")), std::vector<std::string>{});
      const fs::path screenshot = fs::path(NIMBREL_ARTEFACTS_DIR) / (name + "_" + std::to_string(width) + ".png");
      EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 0) << screenshot;
    }

    const std::string email = "prefs-" + std::to_string(width) + "@example.com";
    std::optional<std::string> subscriptions;
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(ready.database().url());
      const Pavona::Pg::Result row =
          co_await pool.query("SELECT array_to_string(subscriptions, ',') FROM users WHERE email = $1", email);
      if (!row.empty()) subscriptions = row.row(0).get<std::optional<std::string>>(0);
    });
    EXPECT_EQ(subscriptions, kChannel);
  }
}

}  // namespace
