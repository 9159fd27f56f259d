// The controls of the pages in headless Chromium at a desktop's width (1280 pixels) and a
// phone's (375), light and dark, signed in with a playlist whose title is long, over the recorded
// platform answers with the placeholder pictures a person trying the pages sees: the preferences
// page's selects, the long title among their options, fit their column; no select's text is cut
// at the bottom; the German watch page's "add to playlist" button fits its column; and a
// channel's banner is drawn as a banner, not as a square. The screenshots,
// "<page>_<width>_<theme>.png", are kept as artefacts.
#include "lib/percent/percent.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/pages/account/account_site.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/http_test_client.hpp"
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

// A recorded video the platform plays: its watch page has every control.
std::string playable_video() {
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
    if (video.player && video.next &&
        VideosTest::text_at(json::value(*video.player), {"playabilityStatus", "status"}) == "OK")
      return video.video_id;
  }
  return {};
}

// A recorded channel whose page has a banner.
std::string bannered_channel() {
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (ChannelsTest::expected_outcome(*page.page) != ChannelsTest::Outcome::Channel) continue;
    if (page.page->response.body.find("fcrop64=") != std::string::npos) return page.ucid;
  }
  return {};
}

// A form posted as a browser posts it.
HttpTest::Reply post_form(int port, const std::string& target, const std::string& body, const std::string& headers) {
  HttpTest::Reply reply;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    auto client = co_await HttpTest::Client::tcp(port);
    co_await client->send("POST " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    reply = co_await client->read_reply();
  });
  return reply;
}

std::vector<std::string> texts(const json::value& list) {
  std::vector<std::string> out;
  for (const json::value& item : list.as_array())
    out.emplace_back(item.is_string() ? std::string(item.as_string()) : json::serialize(item));
  return out;
}

TEST(ControlsFit, SelectsButtonsAndBannersFitTheirPlaceAtBothWidths) {
  const std::string video = playable_video();
  const std::string channel = bannered_channel();
  if (video.empty() || channel.empty()) GTEST_SKIP() << "the recordings hold no playable video or no bannered channel";

  TestSupport::FakePlatform::Options options;
  options.placeholder_images = true;
  TestSupport::FakePlatform platform(options);
  StartupTest::ReadyServer ready(platform.environment(), NIMBREL_ASSETS_DIR, "captcha_enabled: false\n",
                                 StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
  ASSERT_NE(ready.port(), 0) << ready.process().out();
  ApiTest::make_tables(ready);

  // Signed in, with a playlist whose title is as long as a title may be.
  const HttpTest::Reply signed_in =
      post_form(ready.port(), "/login?referer=%2F&type=pavona", "email=fit%40example.com&password=pw", "");
  const std::optional<AccountTest::SetCookie> cookie = AccountTest::set_cookie(signed_in, "SID");
  ASSERT_TRUE(cookie) << signed_in.status << " " << signed_in.body.substr(0, 500);
  const std::string sid = cookie->value;
  const std::string token = AccountTest::form_field(ready.ask("GET", "/create_playlist", AccountTest::sid_cookie(sid)),
                                                    "/create_playlist", "csrf_token");
  // As long as a title may be.
  const std::string title =
      "A playlist of every recording of the whole concert season, kept in the order they were played, with every "
      "encore the orchestra gave and the rehearsals";
  const HttpTest::Reply created =
      post_form(ready.port(), "/create_playlist",
                "title=" + Percent::form_encode(title) + "&privacy=Public&csrf_token=" + Percent::form_encode(token),
                AccountTest::sid_cookie(sid));
  ASSERT_EQ(created.status, 302) << created.body.substr(0, 500);

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_CONTROLS_FIT_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()), sid,
       NIMBREL_ARTEFACTS_DIR, NIMBREL_ENGLISH_TEXTS, "preferences=/preferences",
       "watch_de=/watch?v=" + video + "&hl=de", "channel=/channel/" + channel},
      child);
  ASSERT_EQ(browser.wait(std::chrono::seconds(400)), 0) << browser.err() << browser.out();
  const json::object result = json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out().substr(0, 6000));

  EXPECT_EQ(texts(result.at("pageErrors")), std::vector<std::string>{});
  const json::array& pages = result.at("pages").as_array();
  ASSERT_EQ(pages.size(), 12u);
  bool long_title_shown = false;
  bool playlist_button_shown = false;
  for (const json::value& value : pages) {
    const json::object& page = value.as_object();
    const std::string name(page.at("name").as_string());
    const std::int64_t width = page.at("width").as_int64();
    SCOPED_TRACE(name + " at " + std::to_string(width) + " pixels, " + std::string(page.at("theme").as_string()));
    EXPECT_EQ(page.at("status").as_int64(), 200);
    EXPECT_LE(page.at("scrollWidth").as_int64(), width);
    EXPECT_EQ(texts(page.at("overflowing")), std::vector<std::string>{});
    EXPECT_EQ(texts(page.at("buttons")), std::vector<std::string>{});
    for (const json::value& entry : page.at("selects").as_array()) {
      const json::object& select = entry.as_object();
      const std::string which(select.at("select").as_string());
      const json::object& box = select.at("box").as_object();
      EXPECT_LE(box.at("right").as_int64(), width) << which;
      if (select.at("form").is_object()) {
        EXPECT_LE(box.at("right").as_int64(), select.at("form").at("right").as_int64()) << which;
      }
      // The select's content box holds a whole line of its text.
      EXPECT_GE(select.at("content").to_number<double>() + 0.5, select.at("line").to_number<double>()) << which;
      if (which == "select#default_playlist[name=default_playlist]") long_title_shown = true;
      if (which == "select#playlist_id[name=playlist_id]") playlist_button_shown = true;
    }
    if (name == "channel") {
      const json::array& banners = page.at("banners").as_array();
      ASSERT_EQ(banners.size(), 1u);
      const json::object& banner = banners.front().as_object();
      // A banner is many times wider than high, drawn and as a picture.
      EXPECT_GE(banner.at("drawnWidth").as_int64(), 4 * banner.at("drawnHeight").as_int64());
      EXPECT_GE(banner.at("naturalWidth").as_int64(), 4 * banner.at("naturalHeight").as_int64());
    }
  }
  EXPECT_TRUE(long_title_shown);
  EXPECT_TRUE(playlist_button_shown);
}

}  // namespace
