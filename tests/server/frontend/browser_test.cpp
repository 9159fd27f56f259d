// The home page in headless Chromium, served by the framework with the static assets handler
// and a stand-in for the before-all filter: styles and icons load, the browser reports no
// error (the page runs under the server's content security policy), and a search submit
// reaches /search.
#include "server/frontend/misc_pages.hpp"

#include "server/config/config.hpp"
#include "server/http/context.hpp"
#include "server/http/handler.hpp"
#include "server/http/server.hpp"
#include "server/http/static_assets_handler.hpp"
#include "server/i18n/locale_tables.hpp"
#include "server/users/preferences.hpp"
#include "tests/support/browser_driver.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;
using Pavona::Http::Context;

// A kind of resource that no directive here covers falls back to 'none' and is blocked. Inline
// styles and data: images pass, but inline scripts do not, so the page has to take its scripts
// from its own origin.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src 'self' ; manifest-src 'self'; media-src 'self' blob: ; "
    "child-src 'self' blob:; frame-src 'self'; frame-ancestors 'none'";

// Notes every request target the server receives.
class Recorder : public Pavona::Http::Handler {
 public:
  // Keeps a reference, not a copy: the list must outlive the handler. The test declares it before
  // the server, so it is destroyed after it.
  explicit Recorder(std::vector<std::string>& seen) : seen_(seen) {}
  Task<void> call(Context& ctx) override {
    // Noted before the rest of the chain runs, so a request counts even when no route answers it.
    // The form is method, space, raw target, as in "GET /fonts/ionicons.woff2".
    seen_.push_back(ctx.request().method() + " " + ctx.request().target());
    co_await call_next(ctx);
  }

 private:
  std::vector<std::string>& seen_;
};

// Matches beginnings only, so a caller can leave out a part that varies, such as the version after
// "?v=". An empty list gives false.
bool saw(const std::vector<std::string>& seen, std::string_view prefix) {
  for (const auto& line : seen)
    if (line.starts_with(prefix)) return true;
  return false;
}

TEST(HomePageInBrowser, LoadsStyledAndSearches) {
  Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES);
  Pavona::set_config(Pavona::Config{});
  TestSupport::LogCapture log;

  std::vector<std::string> seen;
  Pavona::Http::Server server;
  server.settings().host_binding = "127.0.0.1";
  // Port 0 lets the system pick a free port, which is read back once the server listens.
  server.settings().port = 0;
  // Comes ahead of the assets handler, so that requests for files are noted too and not only those
  // that reach a route.
  server.add_handler(std::make_shared<Recorder>(seen));
  server.add_handler(std::make_shared<Pavona::Http::StaticAssetsHandler>(NIMBREL_ASSETS_DIR));
  // Sets the preferences and current page in the context and puts the policy on the response. It
  // reads CONFIG(), so the configuration has to be set before the first request.
  server.before_all("/*", [](Context& ctx) -> Task<void> {
    auto preferences = Pavona::Users::Preferences::defaults(Pavona::CONFIG().default_user_preferences);
    preferences.locale = "en-US";
    preferences.default_home.reset();  // the search home page, not a feed
    ctx.set("preferences", preferences);
    ctx.set("current_page", std::string{"%2F"});
    ctx.response().set_header("Content-Security-Policy", kPolicy);
    co_return;
  });
  server.get("/", Pavona::Routes::Misc::home);
  server.get("/privacy", Pavona::Routes::Misc::privacy);
  server.get("/licenses", Pavona::Routes::Misc::licenses);
  server.assemble();

  const std::string screenshot = std::string{NIMBREL_ARTEFACTS_DIR} + "/home_page.png";
  std::filesystem::create_directories(NIMBREL_ARTEFACTS_DIR);
  // A picture left by an earlier run would otherwise satisfy the size check at the end.
  std::filesystem::remove(screenshot);

  // Declared outside the coroutine, because the driver's output is read after the loop has
  // finished.
  std::unique_ptr<TestSupport::ChildProcess> browser;
  int status = TestSupport::ChildProcess::kStillRunning;

  TestSupport::run([&]() -> Task<void> {
    // Must come before port() is read, since the base address handed to the driver needs the real
    // port.
    server.listen();
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    std::vector<std::string> argv = {"node", NIMBREL_BROWSER_SCRIPT, base, screenshot};
    status = co_await TestSupport::run_browser_driver(std::move(argv), NIMBREL_NODE_MODULES, std::chrono::seconds(90),
                                                      browser);
    server.stop();
  });

  // Stops the test here on failure, as the output may then not be JSON. The message shows both
  // streams of the driver and the requests seen so far.
  ASSERT_EQ(status, 0) << browser->err() << browser->out() << ::testing::PrintToString(seen);
  const auto result = boost::json::parse(browser->out()).as_object();
  // Adds the driver's whole report to each failed expectation below.
  SCOPED_TRACE(browser->out());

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

  EXPECT_TRUE(saw(seen, "GET /css/default.css?v="));
  EXPECT_TRUE(saw(seen, "GET /fonts/ionicons.woff2"));
  EXPECT_TRUE(saw(seen, "GET /js/handlers.js?v="));
  // The search text is "cats & dogs" in form encoding: spaces become "+", and "&" becomes "%26",
  // as a bare "&" would end the value of q. No route for /search is registered here; the
  // recorder's note is enough.
  EXPECT_TRUE(saw(seen, "GET /search?q=cats+%26+dogs"));
  EXPECT_NE(std::string{result.at("afterSearch").as_string()}.find("/search?q=cats+%26+dogs"), std::string::npos);
  // file_size throws when the file does not exist, so a missing picture fails the test as an empty
  // one does.
  EXPECT_TRUE(std::filesystem::file_size(screenshot) > 0);
}

}  // namespace
