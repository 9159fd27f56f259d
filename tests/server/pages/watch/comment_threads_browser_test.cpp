// The comments of the watch page in headless Chromium, from the real server program in front of
// the fake platform: a recorded first page of comments, served for a stored clip, shows "View N
// replies" under exactly the comments whose recorded threads have replies (never "View 0
// replies"), the pinned comment as any other, with no mark, and the link of a recorded thread opens the
// recorded replies below it and hides them again; "Load more" puts the page the platform
// answers for the recorded page's token (another recorded first page) below the first one, and
// when that page fails once, the box of a failed load in its place tries again.
// The pictures are kept as artefacts.
#include "tests/server/pages/watch/recorded_comments.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::string kId = "threadClip1";

const json::value* at(const json::value& v, std::initializer_list<std::string_view> path) {
  const json::value* here = &v;
  for (std::string_view name : path) {
    here = here->is_object() ? here->get_object().if_contains(name) : nullptr;
    if (!here) return nullptr;
  }
  return here;
}

std::string text_at(const json::value& v, std::initializer_list<std::string_view> path) {
  const json::value* found = at(v, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// A recorded first page of comments as the test reads it.
struct RecordedPage {
  std::string body;
  std::size_t threads = 0;
  std::size_t with_replies = 0;
  std::string load_more;             // the token of the page after it
  std::vector<std::string> replies;  // the tokens of its threads' replies, in order
  std::vector<std::string> pinned;   // the authors of its pinned comments
  std::vector<std::string> authors;  // every comment's author, in the answer's order
};

std::string author_of(const json::array* mutations, std::string_view key) {
  if (!mutations) return {};
  for (const json::value& mutation : *mutations) {
    const json::value* payload = at(mutation, {"payload", "commentEntityPayload"});
    if (payload && text_at(*payload, {"key"}) == key) return text_at(*payload, {"author", "displayName"});
  }
  return {};
}

std::optional<RecordedPage> read_page(const std::string& body) {
  const json::value answer = json::parse(body);
  const json::value* endpoints = at(answer, {"onResponseReceivedEndpoints"});
  if (!endpoints || !endpoints->is_array()) return std::nullopt;
  const json::value* mutations_value = at(answer, {"frameworkUpdates", "entityBatchUpdate", "mutations"});
  const json::array* mutations =
      mutations_value && mutations_value->is_array() ? &mutations_value->get_array() : nullptr;
  RecordedPage page;
  page.body = body;
  for (const json::value& endpoint : endpoints->get_array()) {
    const json::value* items = at(endpoint, {"reloadContinuationItemsCommand", "continuationItems"});
    if (!items || !items->is_array()) continue;
    for (const json::value& item : items->get_array()) {
      if (const json::value* thread = at(item, {"commentThreadRenderer"})) {
        ++page.threads;
        const json::value* view = at(*thread, {"commentViewModel", "commentViewModel"});
        if (!view) view = at(*thread, {"commentViewModel"});
        if (view && at(*view, {"pinnedText"}))
          page.pinned.push_back(author_of(mutations, text_at(*view, {"commentKey"})));
        if (const json::value* replies = at(*thread, {"replies", "commentRepliesRenderer", "contents"})) {
          ++page.with_replies;
          if (replies->is_array() && !replies->get_array().empty())
            page.replies.push_back(
                text_at(replies->get_array().front(),
                        {"continuationItemRenderer", "continuationEndpoint", "continuationCommand", "token"}));
        }
      } else if (at(item, {"continuationItemRenderer"})) {
        page.load_more =
            text_at(item, {"continuationItemRenderer", "continuationEndpoint", "continuationCommand", "token"});
      }
    }
  }
  if (mutations) {
    for (const json::value& mutation : *mutations) {
      const std::string name = text_at(mutation, {"payload", "commentEntityPayload", "author", "displayName"});
      if (!name.empty()) page.authors.push_back(name);
    }
  }
  if (page.threads == 0) return std::nullopt;
  return page;
}

struct Recorded {
  RecordedPage first;
  RecordedPage next;          // another recorded first page, answered for first's token
  std::string replies_token;  // a thread of `first` whose replies are recorded
  std::string replies;        // the recorded answer for it
  std::vector<std::string> reply_authors;
};

// The first recorded first page with a pinned comment, a next page's token and a thread whose
// replies are recorded; the next page is the first other recorded first page.
std::optional<Recorded> recorded() {
  const TestSupport::PlatformFixtures fixtures;
  std::vector<RecordedPage> pages;
  std::vector<std::pair<std::string, std::string>> answered;  // token, body
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      const std::string token = exchange.request.body_text("continuation");
      if (exchange.request.path() != "/youtubei/v1/next" || token.empty() || exchange.response.status != 200) continue;
      if (exchange.response.body.find("commentEntityPayload") == std::string::npos) continue;
      answered.emplace_back(token, exchange.response.body);
      if (std::optional<RecordedPage> page = read_page(exchange.response.body)) pages.push_back(std::move(*page));
    }
  }
  for (const RecordedPage& page : pages) {
    if (page.pinned.empty() || page.load_more.empty()) continue;
    for (const std::string& token : page.replies) {
      const auto found =
          std::find_if(answered.begin(), answered.end(), [&](const auto& a) { return a.first == token; });
      if (found == answered.end()) continue;
      const auto other =
          std::find_if(pages.begin(), pages.end(), [&](const RecordedPage& p) { return p.body != page.body; });
      if (other == pages.end()) return std::nullopt;
      Recorded out{page, *other, token, found->second, {}};
      const json::value replies = json::parse(found->second);
      const json::value* mutations = at(replies, {"frameworkUpdates", "entityBatchUpdate", "mutations"});
      if (mutations && mutations->is_array()) {
        for (const json::value& mutation : mutations->get_array()) {
          const std::string name = text_at(mutation, {"payload", "commentEntityPayload", "author", "displayName"});
          if (!name.empty()) out.reply_authors.push_back(name);
        }
      }
      if (out.reply_authors.empty()) continue;
      return out;
    }
  }
  return std::nullopt;
}

void write_answer(const fs::path& file, const std::string& token, const std::string& body) {
  TestSupport::PlatformExchange exchange;
  exchange.request = {"POST",
                      "https://www.youtube.com/youtubei/v1/next?prettyPrint=false",
                      {{"context", json::object{}}, {"continuation", token}}};
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "application/json; charset=UTF-8"}};
  exchange.response.body = body;
  TestSupport::PlatformFixtures::write_exchange(file, exchange);
}

TEST(CommentThreadsInBrowser, RepliesOpenAndMoreComesBelow) {
  const std::optional<Recorded> found = recorded();
  if (!found) GTEST_SKIP() << "the recordings hold no page with a pinned comment and recorded replies";
  const Recorded& rec = *found;

  const fs::path folder = fs::temp_directory_path() / ("comment-threads-" + std::to_string(::getpid()));
  VideoPagesTest::write_comments_answer(folder / "cases", kId, rec.first.body);
  fs::create_directories(folder / "cases" / "comments-more");
  write_answer(folder / "cases" / "comments-more" / "01.json", rec.first.load_more, rec.next.body);
  TestSupport::FakePlatform::Options platform_options;
  platform_options.case_folders = {TestSupport::PlatformFixtures::default_folder(), folder / "cases"};
  TestSupport::FakePlatform platform(platform_options);

  TestSupport::FakeMedia media;
  std::vector<std::string> avatars;
  for (const std::string* body : {&rec.first.body, &rec.next.body, &rec.replies})
    for (std::string& avatar : VideoPagesTest::avatar_paths(*body)) avatars.push_back(std::move(avatar));
  VideoPagesTest::serve_clip_and_poster(media, folder, avatars);

  StartupTest::ReadyServer ready(VideoPagesTest::media_and_platform(media, platform), NIMBREL_ASSETS_DIR,
                                 VideoPagesTest::kServerConfig, "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();
  VideoPagesTest::store_video(ready, VideoPagesTest::clip_video(kId));

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/watch?v=" + kId + "&local=true&autoplay=0";
  const std::optional<json::object> reported = VideoPagesTest::run_driver(
      NIMBREL_COMMENT_THREADS_SCRIPT, {url, NIMBREL_ARTEFACTS_DIR, rec.replies_token}, NIMBREL_NODE_MODULES, ready);
  fs::remove_all(folder);
  ASSERT_TRUE(reported);
  const json::object& result = *reported;
  SCOPED_TRACE(ready.process().out());
  SCOPED_TRACE(json::serialize(result));
  VideoPagesTest::expect_clean_report(result);

  // A reply link under every comment with recorded replies, none under the others, none of
  // none.
  EXPECT_EQ(result.at("first").at("blocks").as_int64(), static_cast<std::int64_t>(rec.first.threads));
  const json::array& links = result.at("replyLinks").as_array();
  EXPECT_EQ(links.size(), rec.first.with_replies);
  for (const json::value& link : links) EXPECT_EQ(std::string(link.as_string()).find(" 0 "), std::string::npos) << link;

  // The pinned comments are drawn as the others are, with no mark of their own.
  EXPECT_TRUE(result.at("pinned").as_array().empty());
  const std::string first_text(result.at("first").at("text").as_string());
  for (const std::string& comment : rec.first.pinned) EXPECT_NE(first_text.find(comment), std::string::npos) << comment;

  // The replies open below their comment, and the link hides them again.
  const std::string replies(result.at("replies").as_string());
  EXPECT_NE(replies.find(rec.reply_authors.front()), std::string::npos) << replies;
  EXPECT_EQ(result.at("hiddenLabel").as_string(), result.at("openLabel").as_string());
  EXPECT_NE(result.at("shownLabel").as_string(), result.at("openLabel").as_string());

  // "Load more" brings the next page below the first.
  const std::string more(result.at("more").as_string());
  ASSERT_FALSE(rec.next.authors.empty());
  EXPECT_NE(more.find(rec.next.authors.front()), std::string::npos);
  EXPECT_NE(more.find(rec.first.authors.front()), std::string::npos);

  // A failed "Load more" says so in its place as a failed first load does, with a button that
  // brings the next page below the first.
  const json::value& failed = result.at("moreFailed");
  EXPECT_FALSE(failed.at("message").as_string().empty());
  EXPECT_EQ(failed.at("message"), failed.at("failureText"));
  EXPECT_EQ(failed.at("button"), failed.at("retryText"));
  EXPECT_EQ(failed.at("links").as_int64(), 0);
  EXPECT_FALSE(result.at("moreRetried").at("failureShown").as_bool());
  EXPECT_NE(std::string(result.at("moreRetried").at("text").as_string()).find(rec.next.authors.front()),
            std::string::npos);
}

}  // namespace
