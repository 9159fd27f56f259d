// The post page of the real server program in headless Chromium when its comments fail to
// load: the browser's first request for them is answered 502, as the server answers when the
// platform fails. The page says so under the post with the watch page's words and a "Try
// again" button, at a desktop's width and at a phone's; the button loads the comments, served
// by the fake platform from a recorded page of comments. A comment's "View N replies" whose
// first request fails shows the same box below the comment, and its button opens the recorded
// replies there. Screenshots are kept as artefacts.
#include "lib/xml/document.hpp"
#include "server/base/web/url.hpp"
#include "server/content/comments/comment_tokens.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/pages/channels/handmade_channels.hpp"
#include "tests/server/pages/watch/recorded_comments.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/solid_picture.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using TestSupport::PlatformExchange;

// The text of `key` in the shipped English table.
std::string english(const std::string& key) {
  const json::value table = json::parse(VideoPagesTest::read_file(fs::path(NIMBREL_SHIPPED_LOCALES) / "en-US.json"));
  return std::string(table.at(key).as_string());
}

// A square picture at each of `urls` on the image hosts.
void add_pictures(std::vector<PlatformExchange>& exchanges, const std::vector<std::string>& urls) {
  int n = 0;
  for (const std::string& url : urls) {
    PlatformExchange picture;
    picture.case_name = "pictures";
    picture.file_name = std::to_string(++n) + ".json";
    picture.request = {"GET", url, nullptr};
    picture.response.status = 200;
    picture.response.headers = {{"content-type", "image/png"}};
    picture.response.body = TestSupport::solid_png(88, 88, 0x4a7bbd);
    exchanges.push_back(picture);
  }
}

// The image host's addresses of the pictures the server's page at `target` shows.
std::vector<std::string> pictures_of(const std::vector<PlatformExchange>& exchanges, const std::string& target) {
  ContentTest::RecordedPlatform platform(exchanges);
  StartupTest::ReadyServer server(platform.fake().environment(), NIMBREL_ASSETS_DIR);
  std::vector<std::string> urls;
  const Xml::Document doc = Xml::Document::parse_html(server.ask("GET", target).body);
  for (const Xml::Node& image : doc.xpath_nodes("//img")) {
    const std::string src = image.attribute("src").value_or("");
    if (src.starts_with("/ggpht/"))
      urls.push_back("https://yt3.ggpht.com" + Pavona::Web::Url::split(src).path.substr(6));
  }
  return urls;
}

// The hand-made channels with `comments` as the platform's first page of the post's comments
// and `replies` as its answer for `replies_token`, and a square picture for each picture of the
// post page and each avatar the comments name.
std::vector<PlatformExchange> served(const VideoPagesTest::RecordedComments& comments, const std::string& target,
                                     const std::string& replies_token,
                                     const VideoPagesTest::RecordedComments& replies) {
  const std::string token =
      Pavona::Comments::community_post_comments_token(ChannelPagesTest::kPostId, ChannelPagesTest::kNormal, "top");
  std::vector<PlatformExchange> all = ChannelPagesTest::handmade_exchanges();
  std::erase_if(all, [&token](const PlatformExchange& e) { return e.request.body_text("continuation") == token; });
  PlatformExchange page;
  page.case_name = "post-comments";
  page.file_name = "01.json";
  page.request = ContentTest::api_request("/youtubei/v1/browse", json::object{{"continuation", token}});
  page.response.status = 200;
  page.response.headers = {{"content-type", "application/json; charset=UTF-8"}};
  page.response.body = comments.body;
  all.push_back(page);
  page.case_name = "post-replies";
  page.request = ContentTest::api_request("/youtubei/v1/browse", json::object{{"continuation", replies_token}});
  page.response.body = replies.body;
  all.push_back(page);
  std::vector<std::string> pictures = pictures_of(all, target);
  for (const VideoPagesTest::RecordedComments* shown : {&comments, &replies})
    for (const std::string& path : shown->avatars) pictures.push_back("https://yt3.ggpht.com" + path);
  add_pictures(all, pictures);
  return all;
}

TEST(PostCommentsInBrowser, AFailedLoadSaysSoAndTheButtonLoadsThemAndTheirRepliesOpen) {
  const std::optional<VideoPagesTest::RecordedThread> thread = VideoPagesTest::recorded_thread();
  if (!thread) GTEST_SKIP() << "the recordings hold no page of comments whose replies are recorded";
  const VideoPagesTest::RecordedComments& comments = thread->page;

  const std::string target = "/post/" + ChannelPagesTest::kPostId + "?ucid=" + ChannelPagesTest::kNormal;
  ContentTest::RecordedPlatform platform(served(comments, target, thread->replies_token, thread->replies));
  StartupTest::ReadyServer ready(platform.fake().environment(), NIMBREL_ASSETS_DIR);
  ASSERT_NE(ready.port(), 0) << ready.process().out();

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::optional<json::object> reported = VideoPagesTest::run_driver(
      NIMBREL_POST_COMMENTS_BROWSER_SCRIPT,
      {"http://127.0.0.1:" + std::to_string(ready.port()), target, NIMBREL_ARTEFACTS_DIR, thread->replies_token},
      NIMBREL_NODE_MODULES, ready);
  ASSERT_TRUE(reported);
  const json::object& result = *reported;
  SCOPED_TRACE(ready.process().out());
  SCOPED_TRACE(json::serialize(result));

  for (const char* shown : {"failed", "phone"}) {
    const json::object& failure = result.at(shown).as_object();
    EXPECT_EQ(failure.at("message").as_string(), english("comments_error_loading")) << shown;
    EXPECT_EQ(failure.at("button").as_string(), english("comments_error_retry")) << shown;
    EXPECT_TRUE(failure.at("belowPost").as_bool()) << shown;
  }
  EXPECT_LE(result.at("phone").at("width").as_int64(), 390);
  // The button asked again, and what came is shown in the failure's place.
  // The first at each width, then the button's, then the replies' that failed and their retry.
  EXPECT_EQ(result.at("requests").as_int64(), 5);
  const json::object& loaded = result.at("loaded").as_object();
  EXPECT_FALSE(loaded.at("failureShown").as_bool());
  EXPECT_NE(std::string(loaded.at("text").as_string()).find(comments.author), std::string::npos);
  EXPECT_TRUE(loaded.at("brokenImages").as_array().empty());
  EXPECT_TRUE(result.at("failed").at("brokenImages").as_array().empty());
  // Replies that fail to load say so below their comment, with the same words and button.
  const json::object& replies_failed = result.at("repliesFailed").as_object();
  EXPECT_EQ(replies_failed.at("message").as_string(), english("comments_error_loading"));
  EXPECT_EQ(replies_failed.at("button").as_string(), english("comments_error_retry"));
  EXPECT_TRUE(replies_failed.at("belowItsComment").as_bool());
  EXPECT_EQ(replies_failed.at("boxes").as_int64(), 1);
  EXPECT_EQ(replies_failed.at("opened").as_int64(), 0);
  // Its button opens the thread's recorded replies below the comment, once, though the page loads
  // both its scripts: the comments' and the post's.
  const json::object& opened = result.at("replies").as_object();
  EXPECT_NE(std::string(opened.at("text").as_string()).find(thread->replies.author), std::string::npos);
  EXPECT_EQ(opened.at("opened").as_int64(), 1);
  EXPECT_FALSE(opened.at("failureShown").as_bool());
  const json::array& scripts = opened.at("scripts").as_array();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(std::string(scripts[0].as_string()).starts_with("/js/comments.js?v="));
  EXPECT_TRUE(std::string(scripts[1].as_string()).starts_with("/js/post.js?v="));
  EXPECT_TRUE(opened.at("brokenImages").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  for (const char* shot : {"post_comments_failed.png", "post_comments_failed_phone.png", "post_comments_retried.png",
                           "post_comments_replies_failed.png", "post_comments_replies.png"}) {
    EXPECT_GT(fs::file_size(fs::path(NIMBREL_ARTEFACTS_DIR) / shot), 0u) << shot;
  }
}

}  // namespace
