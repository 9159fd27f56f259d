// The feeds of the real server program in headless Chromium at a desktop's width (1280 pixels)
// and a phone's (390), each with an account of its own: the user subscribes from a watch page
// (a stored video whose channel is stored too), finds the channel in the subscription manager
// and, once the feed job has run, the channel's video in the subscription feed, in the light and
// the dark theme; signed out, "/" with the built-in preferences leads to the popular feed. No
// page runs past the window's edges or shows a translation key, the browser reports no error
// (a content security policy violation among them), and the screenshots are kept as artefacts.
// With scripts off, a subscription the failing platform keeps from being stored answers its
// message page with a way back to the channel, in English and in German.
#include "server/base/pg/pool.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/users/accounts.hpp"
#include "server/content/users/user.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::string kId = "feedClip001";
const std::string kUcid = "UCwatchwatchwatchwatch00";  // the channel of VideoPagesTest::clip_video
const std::string kSessionPrefix = "feeds-browser-session-";

std::vector<std::string> texts(const json::value& list) {
  std::vector<std::string> out;
  for (const json::value& item : list.as_array())
    out.emplace_back(item.is_string() ? std::string(item.as_string()) : json::serialize(item));
  return out;
}

// The channel of the video and the video as its upload, and an account per width.
void seed(StartupTest::ReadyServer& ready) {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(ready.database().url());
    const Pavona::Time now = std::chrono::system_clock::now();
    // Named, not braced inside co_await: g++ 12 destroys such a temporary twice.
    const Pavona::PavonaChannel channel{kUcid, "The <b>maker</b>", now, false, std::nullopt};
    co_await Pavona::Database::Channels::insert(pool, channel);
    Pavona::ChannelVideo upload{
        kId, "A clip to watch", now - std::chrono::hours(26), now, kUcid, "The <b>maker</b>", 4, false, std::nullopt,
        1234};
    co_await Pavona::Database::ChannelVideos::insert(pool, upload);
    for (const int width : {1280, 390}) {
      Pavona::User user;
      user.email = "feeds-" + std::to_string(width) + "@example.com";
      user.token = "feeds-token-" + std::to_string(width);
      user.updated = now;
      // The player streams the clip's progressive stream through the server, and no comments
      // are asked of the platform.
      user.preferences.quality = "medium";
      user.preferences.local = true;
      user.preferences.comments = {"", ""};
      co_await Pavona::Users::register_account(pool, user, kSessionPrefix + std::to_string(width));
    }
  });
}

TEST(FeedPagesInBrowser, SubscribeFromTheWatchPageAndReadTheFeeds) {
  const fs::path folder = fs::temp_directory_path() / ("feeds-browser-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  TestSupport::FakePlatform platform;
  TestSupport::FakeMedia media;
  VideoPagesTest::serve_clip_and_poster(media, folder);
  // The built-in preferences but for the streams' quality: "/" is the popular feed, which the
  // popular job fills every two seconds here (a minute outside tests).
  StartupTest::EnvironmentOverrides environment = VideoPagesTest::media_and_platform(media, platform);
  environment.emplace_back("NIMBREL_TEST_JOB_INTERVAL", "2");
  StartupTest::ReadyServer ready(environment, NIMBREL_ASSETS_DIR, "default_user_preferences:\n  quality: medium\n", "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();
  VideoPagesTest::store_video(ready, VideoPagesTest::clip_video(kId));
  seed(ready);
  fs::create_directories(NIMBREL_ARTEFACTS_DIR);

  const std::optional<json::object> reported = VideoPagesTest::run_driver(
      NIMBREL_FEEDS_BROWSER_SCRIPT,
      {"http://127.0.0.1:" + std::to_string(port), kId, NIMBREL_ARTEFACTS_DIR, NIMBREL_ENGLISH_TEXTS, kSessionPrefix},
      NIMBREL_NODE_MODULES, ready);
  fs::remove_all(folder);
  ASSERT_TRUE(reported);
  SCOPED_TRACE(json::serialize(*reported));
  const json::array& widths = reported->at("widths").as_array();
  ASSERT_EQ(widths.size(), 2u);
  for (const json::value& value : widths) {
    const json::object& shot = value.as_object();
    const std::int64_t width = shot.at("width").as_int64();
    SCOPED_TRACE("at " + std::to_string(width) + " pixels");
    EXPECT_TRUE(shot.at("subscribed").as_bool());
    EXPECT_EQ(texts(shot.at("managerChannels")), std::vector<std::string>{"/channel/" + kUcid});
    EXPECT_EQ(texts(shot.at("feedVideos")), std::vector<std::string>{"/watch?v=" + kId});
    EXPECT_TRUE(std::string(shot.at("home").at("url").as_string()).ends_with("/feed/popular"));
    EXPECT_EQ(shot.at("home").at("title").as_string(), "Pavona");
    EXPECT_EQ(texts(shot.at("home").at("videos")), std::vector<std::string>{"/watch?v=" + kId});
    for (const json::value& message : shot.at("console").as_array()) {
      EXPECT_NE(message.at("type").as_string(), "error") << json::serialize(message);
      EXPECT_EQ(std::string(message.at("text").as_string()).find("Content Security Policy"), std::string::npos);
    }
    EXPECT_EQ(texts(shot.at("pageErrors")), std::vector<std::string>{});
    EXPECT_EQ(texts(shot.at("failedRequests")), std::vector<std::string>{});
    EXPECT_EQ(texts(shot.at("badResponses")), std::vector<std::string>{});
    for (const json::value& entry : shot.at("pages").as_array()) {
      const json::object& page = entry.as_object();
      const std::string name(page.at("name").as_string());
      SCOPED_TRACE(name);
      EXPECT_EQ(page.at("status").as_int64(), 200);
      EXPECT_LE(page.at("scrollWidth").as_int64(), width);
      EXPECT_EQ(texts(page.at("overflowing")), std::vector<std::string>{});
      EXPECT_EQ(texts(page.at("keys")), std::vector<std::string>{});
      EXPECT_EQ(texts(page.at("placeholders")), std::vector<std::string>{});
      const fs::path screenshot = fs::path(NIMBREL_ARTEFACTS_DIR) / (name + "_" + std::to_string(width) + ".png");
      EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 0) << screenshot;
    }
  }
}

// The page of a subscription the platform's failure kept from being stored, with scripts off:
// the platform (answered by the fake media host for its web host) fails every request. The
// page answers 502 in the account's language with the channel's failure and a link back to
// the channel.
TEST(FeedPagesInBrowser, AFailedSubscribeSaysSoWithAWayBackToTheChannel) {
  TestSupport::FakeMedia media;
  media.add_host("www.youtube.com");
  media.add_path("/*", [](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{500, {}, "<html>Error 500</html>"};
  });
  StartupTest::ReadyServer ready(media.environment(), NIMBREL_ASSETS_DIR, VideoPagesTest::kServerConfig, "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();
  VideoPagesTest::store_video(ready, VideoPagesTest::clip_video(kId));
  const std::vector<std::string> languages = {"en-US", "de"};
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(ready.database().url());
    for (const std::string& language : languages) {
      Pavona::User user;
      user.email = "failed-subscribe-" + language + "@example.com";
      user.token = "failed-subscribe-token-" + language;
      user.updated = std::chrono::system_clock::now();
      user.preferences.locale = language;
      user.preferences.comments = {"", ""};
      co_await Pavona::Users::register_account(pool, user, kSessionPrefix + language);
    }
  });
  fs::create_directories(NIMBREL_ARTEFACTS_DIR);

  for (const std::string& language : languages) {
    SCOPED_TRACE(language);
    const std::optional<json::object> reported = VideoPagesTest::run_driver(
        NIMBREL_SUBSCRIBE_FAILURE_SCRIPT,
        {"http://127.0.0.1:" + std::to_string(port), kId, NIMBREL_ARTEFACTS_DIR, kSessionPrefix + language, language},
        NIMBREL_NODE_MODULES, ready);
    ASSERT_TRUE(reported);
    const json::object& page = *reported;
    SCOPED_TRACE(json::serialize(page));
    EXPECT_EQ(page.at("status").as_int64(), 502);
    EXPECT_EQ(page.at("lang").as_string(), language);
    const json::value table =
        json::parse(VideoPagesTest::read_file(fs::path(NIMBREL_SHIPPED_LOCALES) / (language + ".json")));
    const std::string text(page.at("text").as_string());
    // The channel's feed could not be read: the channel's own message, in the page's language.
    EXPECT_NE(text.find(std::string(table.at("Deleted or invalid channel").as_string())), std::string::npos);
    const json::array& links = page.at("links").as_array();
    const auto back = std::find_if(links.begin(), links.end(), [](const json::value& link) {
      return link.at("href").as_string() == "/channel/" + kUcid;
    });
    ASSERT_NE(back, links.end());
    EXPECT_EQ(back->at("text").as_string(), table.at("subscribe_failed_back_to_channel").as_string());
    EXPECT_LE(page.at("scrollWidth").as_int64(), 1280);
    EXPECT_EQ(texts(page.at("pageErrors")), std::vector<std::string>{});
  }
}

}  // namespace
