// The channel pages of the real server program in headless Chromium: a recorded channel's
// page at a desktop's width and at a phone's in the dark theme, and the hand-made channel
// whose every text carries markup, with every page its tab links and sort links lead to, its
// community page and a post. Every image loads through the server, every page answers 200,
// and the browser reports no error under the server's content security policy. Screenshots
// are kept as artefacts.
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/xml/document.hpp"
#include "server/base/web/url.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/pages/channels/handmade_channels.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/solid_picture.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ChannelPagesTest;
using TestSupport::PlatformExchange;

// A picture of the image hosts at `url` (hand-made).
PlatformExchange picture(const std::string& url, std::size_t n) {
  PlatformExchange exchange;
  exchange.case_name = "pictures";
  exchange.file_name = std::to_string(n) + ".json";
  exchange.request = {"GET", url, nullptr};
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "image/png"}};
  // Shaped as the platform's: banners wide, avatars square, thumbnails 16:9.
  int width = 320;
  int height = 180;
  if (url.find("banner") != std::string::npos || url.find("=w") != std::string::npos) {
    width = 1280;
    height = 212;
  } else if (url.find("ggpht") != std::string::npos || url.find("googleusercontent") != std::string::npos) {
    width = height = 176;
  }
  const std::uint32_t colours[] = {0x4a7bbd, 0xbd7b4a, 0x4abd7b, 0x7b4abd};
  exchange.response.body = TestSupport::solid_png(width, height, colours[n % 4]);
  return exchange;
}

// The image host's address of an image of the page, for the server's image routes.
std::string upstream(const std::string& src) {
  const std::string path = Pavona::Web::Url::split(src).path;
  if (src.starts_with("/ggpht/")) return "https://yt3.ggpht.com" + path.substr(6);
  if (src.starts_with("/vi/")) return "https://i.ytimg.com" + path;
  // A playlist's cover keeps its query: the image host signs it.
  if (src.starts_with("/s_p/")) return "https://i9.ytimg.com" + src;
  return {};
}

// The first recorded videos tab of a channel with metadata.
const ChannelsTest::ChannelPage* recorded_channel() {
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.tab != "videos" || ChannelsTest::expected_outcome(*page.page) != ChannelsTest::Outcome::Channel) continue;
    if (Json::parse(page.page->response.body).as_object().contains("metadata")) return &page;
  }
  return nullptr;
}

struct Site {
  std::unique_ptr<ContentTest::RecordedPlatform> platform;
  std::unique_ptr<StartupTest::ReadyServer> server;
};

Site start(const std::vector<PlatformExchange>& served) {
  Site site;
  site.platform = std::make_unique<ContentTest::RecordedPlatform>(served);
  site.server = std::make_unique<StartupTest::ReadyServer>(site.platform->fake().environment(), NIMBREL_ASSETS_DIR);
  return site;
}

// The images of the pages the browser will show: `targets`, and every page their tab links
// and sort links lead to from `follow`.
std::set<std::string> images_of(const StartupTest::ReadyServer& server, std::vector<std::string> targets,
                                const std::string& follow) {
  std::set<std::string> images;
  std::set<std::string> seen = {follow};
  std::deque<std::string> queue = {follow};
  while (!queue.empty() && seen.size() <= 40) {
    const std::string target = queue.front();
    queue.pop_front();
    targets.push_back(target);
    const Xml::Document doc = Xml::Document::parse_html(server.ask("GET", target).body);
    for (const Xml::Node& link : doc.xpath_nodes("//div[@class='pure-g h-box']/div[@class='pure-u-1-2']//a")) {
      const std::string href = link.attribute("href").value_or("");
      if (href.starts_with("/channel/") && seen.insert(href).second) queue.push_back(href);
    }
  }
  for (const std::string& target : targets) {
    const Xml::Document doc = Xml::Document::parse_html(server.ask("GET", target).body);
    for (const Xml::Node& image : doc.xpath_nodes("//img")) images.insert(image.attribute("src").value_or(""));
  }
  return images;
}

TEST(ChannelPagesInBrowser, ShowEveryImageAndFollowTheirLinksWithoutErrors) {
  const ChannelsTest::ChannelPage* recorded = recorded_channel();
  if (!recorded) GTEST_SKIP() << "no recorded videos tab of a channel";
  std::vector<PlatformExchange> served = ChannelsTest::served_exchanges(ChannelsTest::recorded_channels().pages);
  for (PlatformExchange& exchange : handmade_exchanges()) served.push_back(std::move(exchange));

  const std::string recorded_target = "/channel/" + recorded->ucid;
  const std::string handmade_target = "/channel/" + kNormal;
  const std::string community_target = handmade_target + "/community";
  const std::string post_target = "/post/" + kPostId + "?ucid=" + kNormal;
  const std::string replied_target = "/channel/" + kCounted + "/community";
  std::set<std::string> images;
  {
    const Site first = start(served);
    images =
        images_of(*first.server, {recorded_target, community_target, post_target, replied_target}, handmade_target);
  }
  std::size_t n = 0;
  for (const std::string& src : images) {
    const std::string url = upstream(src);
    if (!url.empty()) served.push_back(picture(url, ++n));
  }
  const Site site = start(served);
  ASSERT_NE(site.server->port(), 0) << site.server->process().out();

  std::filesystem::create_directories(NIMBREL_ARTEFACTS_DIR);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_CHANNEL_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(site.server->port()),
       recorded_target, handmade_target, community_target, post_target, NIMBREL_ARTEFACTS_DIR, replied_target},
      child);
  const int status = browser.wait(std::chrono::seconds(240));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << site.server->process().out();
  const boost::json::object result = boost::json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

  EXPECT_TRUE(result.at("console").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());
  EXPECT_TRUE(result.at("dialogs").as_array().empty());

  const boost::json::value document = Json::parse(recorded->page->response.body);
  const std::string name(Json::at(document, {"metadata", "channelMetadataRenderer", "title"}).as_string());
  for (const char* shown : {"recorded", "phone"}) {
    const boost::json::object& page = result.at(shown).as_object();
    EXPECT_EQ(page.at("status").as_int64(), 200) << shown;
    EXPECT_EQ(page.at("name").as_string(), name) << shown;
    EXPECT_GT(page.at("cards").as_int64(), 0) << shown;
    EXPECT_TRUE(page.at("brokenImages").as_array().empty()) << shown;
  }
  EXPECT_LE(result.at("phone").as_object().at("width").as_int64(), 390);
  EXPECT_TRUE(result.at("phone").as_object().at("dark").as_bool());

  // The hand-made channel: every tab and sort of it was reached, and each answered 200.
  const boost::json::object& pages = result.at("pages").as_object();
  EXPECT_GE(pages.size(), 12u);  // six tabs but the first, three sorts each of videos, shorts and streams, ...
  for (const auto& [target, state] : pages) {
    SCOPED_TRACE(std::string(target));
    EXPECT_EQ(state.at("status").as_int64(), 200);
    EXPECT_EQ(state.at("name").as_string(), kHostileText);
    EXPECT_TRUE(state.at("brokenImages").as_array().empty());
  }
  for (const char* shown : {"community", "post", "replied", "communityPhone", "postPhone"}) {
    EXPECT_EQ(result.at(shown).as_object().at("status").as_int64(), 200) << shown;
    EXPECT_TRUE(result.at(shown).as_object().at("brokenImages").as_array().empty()) << shown;
  }
  for (const char* shown : {"communityPhone", "postPhone"}) {
    EXPECT_LE(result.at(shown).as_object().at("width").as_int64(), 390) << shown;
  }
  for (const char* shot :
       {"channel_page.png", "channel_page_phone_dark.png", "handmade_channel.png", "community_page.png",
        "post_page.png", "community_replies.png", "community_replies_phone_dark.png", "post_page_phone_dark.png"}) {
    EXPECT_GT(std::filesystem::file_size(std::string(NIMBREL_ARTEFACTS_DIR) + "/" + shot), 0u) << shot;
  }
}

}  // namespace
