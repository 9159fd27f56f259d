// The account pages of the real server program in headless Chromium, with the captcha on, at a
// desktop's width (1280 pixels) and a phone's (390): a visitor registers from the home page's
// sign-in link, sees the signed-in top bar, changes the password, opens the other account
// pages, grants a token, signs out and signs in again with the new password. No page runs past
// the window's edges or shows a translation key, the browser reports no console message (a
// content security policy violation among them) and no script error, and the screenshots,
// "<page>_<width>.png", are kept as artefacts.
#include "server/content/users/password.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

std::vector<std::string> texts(const json::value& list) {
  std::vector<std::string> out;
  for (const json::value& item : list.as_array())
    out.emplace_back(item.is_string() ? std::string(item.as_string()) : json::serialize(item));
  return out;
}

TEST(AccountPages, ARegisteredVisitorUsesEveryAccountPageAtBothWidths) {
  StartupTest::ReadyServer ready({}, NIMBREL_ASSETS_DIR);
  ASSERT_NE(ready.port(), 0) << ready.process().out();
  ApiTest::make_tables(ready);

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_ACCOUNT_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()),
       NIMBREL_ARTEFACTS_DIR, NIMBREL_ENGLISH_TEXTS, "e2e-signing-key"},
      child);
  const int status = browser.wait(std::chrono::seconds(280));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  const json::object result = json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

  const std::vector<std::string> pages = {"login",
                                          "captcha",
                                          "home_signed_in",
                                          "change_password",
                                          "change_password_refused",
                                          "change_password_too_long",
                                          "delete_account",
                                          "clear_watch_history",
                                          "authorize_token",
                                          "token",
                                          "token_manager",
                                          "signed_out",
                                          "login_refused",
                                          "revoked"};
  // The refusals the visitor meets: two password changes and the old password after the change.
  const std::map<std::string, std::int64_t> refusals = {
      {"change_password_refused", 400}, {"change_password_too_long", 413}, {"login_refused", 401}};
  const json::array& widths = result.at("widths").as_array();
  ASSERT_EQ(widths.size(), 2u);
  for (const json::value& value : widths) {
    const json::object& shot = value.as_object();
    const std::int64_t width = shot.at("width").as_int64();
    SCOPED_TRACE("at " + std::to_string(width) + " pixels");
    EXPECT_TRUE(shot.at("signedIn").as_bool());
    EXPECT_EQ(shot.at("afterChange").as_int64(), 200);
    EXPECT_TRUE(shot.at("signedOut").as_bool());
    EXPECT_TRUE(shot.at("signedInAgain").as_bool());
    // Each refusal of a password change links back to the form, which the link opens.
    EXPECT_EQ(shot.at("backLinks").as_array(), (json::array{1, 1}));
    EXPECT_EQ(shot.at("backToForm").as_array(), (json::array{true, true}));
    // Revoking its own session leaves the browser signed out on the sign-in page.
    EXPECT_EQ(shot.at("afterRevoke").as_string(), "/login");
    EXPECT_TRUE(shot.at("signedOutAfterRevoke").as_bool());
    // The refusals are the browser's only messages, one each, in the order met; a content
    // security policy violation would be another.
    const json::array& console = shot.at("console").as_array();
    ASSERT_EQ(console.size(), 3u);
    const std::vector<std::string> bad = texts(shot.at("badResponses"));
    ASSERT_EQ(bad.size(), 3u);
    std::size_t at = 0;
    for (const char* status : {"400", "413", "401"}) {
      EXPECT_EQ(console[at].at("type").as_string(), "error");
      EXPECT_NE(std::string(console[at].at("text").as_string()).find(std::string("status of ") + status),
                std::string::npos);
      EXPECT_TRUE(bad[at].starts_with(std::string(status) + " ")) << bad[at];
      ++at;
    }
    EXPECT_EQ(texts(shot.at("pageErrors")), std::vector<std::string>{});
    EXPECT_EQ(texts(shot.at("failedRequests")), std::vector<std::string>{});

    std::vector<std::string> seen;
    for (const json::value& entry : shot.at("pages").as_array()) {
      const json::object& page = entry.as_object();
      const std::string name(page.at("name").as_string());
      SCOPED_TRACE(name);
      seen.push_back(name);
      EXPECT_EQ(page.at("status").as_int64(), refusals.contains(name) ? refusals.at(name) : 200);
      EXPECT_LE(page.at("scrollWidth").as_int64(), width);
      EXPECT_EQ(texts(page.at("overflowing")), std::vector<std::string>{});
      EXPECT_EQ(texts(page.at("keys")), std::vector<std::string>{});
      EXPECT_EQ(texts(page.at("placeholders")), std::vector<std::string>{});
      const fs::path screenshot = fs::path(NIMBREL_ARTEFACTS_DIR) / (name + "_" + std::to_string(width) + ".png");
      EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 0) << screenshot;
    }
    EXPECT_EQ(seen, pages);

    // The account exists under the id in lower case, with the changed password.
    const std::string email = "browser.user-" + std::to_string(width) + "@example.com";
    std::optional<std::string> hash;
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(ready.database().url());
      const Pavona::Pg::Result row = co_await pool.query("SELECT password FROM users WHERE email = $1", email);
      if (!row.empty()) hash = row.row(0).get<std::optional<std::string>>(0);
    });
    ASSERT_TRUE(hash) << email;
    EXPECT_TRUE(Pavona::Users::password_matches("second password", *hash));
  }
}

}  // namespace
