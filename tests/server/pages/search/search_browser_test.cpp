// The search and hashtag pages of the real server program in headless Chromium: the filter
// form survives a round trip (the submit asks for the chosen filters, the answering page shows
// them chosen), and the browser reports no error under the server's content security policy.
#include "tests/server/pages/search/platform_answers.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// Throws when the value is not an array or an item is not a string, so a malformed report fails
// the test instead of comparing as empty.
std::vector<std::string> texts(const boost::json::value& list) {
  std::vector<std::string> out;
  for (const auto& item : list.as_array()) out.emplace_back(item.as_string());
  return out;
}

TEST(SearchPagesInBrowser, FilterFormRoundTripsWithoutErrors) {
  const std::string text = "kittens & <friends>";
  const std::string hashtag = "news today";
  // The process id keeps test processes that run at the same time out of each other's folders.
  const std::filesystem::path answers =
      std::filesystem::temp_directory_path() / ("search-browser-" + std::to_string(::getpid()));
  // Process ids are reused, so a folder left by an earlier run could otherwise add old answers to
  // this one.
  std::filesystem::remove_all(answers);
  // A text recorded once is answered the same way every time, filtered or not.
  PageTest::write_search_answer(answers, "search", text, "A kitten video");
  PageTest::write_hashtag_answer(answers, "hashtag", hashtag, "A news video");
  PageTest::write_picture_answers(answers, "pictures");

  TestSupport::FakePlatform::Options options;
  options.case_folders = {answers};
  TestSupport::FakePlatform platform(options);
  StartupTest::ReadyServer ready(platform.environment(), NIMBREL_ASSETS_DIR);
  StartupTest::ServerProcess& server = ready.process();
  // Port 0 means the server never became ready. Its output is the only clue then, and no later
  // step could work without an address.
  ASSERT_NE(ready.port(), 0) << server.out();

  std::filesystem::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::string search_shot = std::string{NIMBREL_ARTEFACTS_DIR} + "/search_page.png";
  const std::string hashtag_shot = std::string{NIMBREL_ARTEFACTS_DIR} + "/hashtag_page.png";
  // Old screenshots must go first, or the size checks at the end would pass on pictures from an
  // earlier run.
  std::filesystem::remove(search_shot);
  std::filesystem::remove(hashtag_shot);

  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  // The script takes its arguments by position: base address, search text, hashtag, then the two
  // screenshot paths.
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_SEARCH_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()), text, hashtag,
       search_shot, hashtag_shot},
      child);
  const int status = browser.wait(std::chrono::seconds(120));
  // The folder is removed before the status is asserted, so a failed browser run does not leave it
  // behind.
  std::filesystem::remove_all(answers);
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << server.out();
  // The script's standard output must be one JSON object and nothing else, since any other text
  // makes the parse throw.
  const auto result = boost::json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

  EXPECT_TRUE(result.at("console").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());
  EXPECT_EQ(result.at("status").as_int64(), 200);

  const auto& before = result.at("before").as_object();
  EXPECT_EQ(before.at("q").as_string(), text);
  EXPECT_EQ(before.at("searchbox").as_string(), text);
  EXPECT_EQ(before.at("page").as_string(), "1");
  EXPECT_FALSE(before.at("open").as_bool());
  // The written answer holds one video and one channel, hence two cards.
  EXPECT_EQ(before.at("cards").as_int64(), 2);
  // With no filter chosen, each of the four single-choice groups has its default checked and no
  // feature is ticked.
  EXPECT_EQ(texts(before.at("checked")), (std::vector<std::string>{"filter-date-none", "filter-type-all",
                                                                   "filter-duration-none", "filter-sort-relevance"}));
  EXPECT_TRUE(result.at("opened").as_bool());

  // The text is form-encoded by the browser: a space becomes +, the ampersand %26 and the angle
  // brackets %3C and %3E. The two ticked features repeat the same name, and the untouched duration
  // is still sent as none.
  EXPECT_EQ(std::string(result.at("submitted").as_string()),
            "http://127.0.0.1:" + std::to_string(ready.port()) +
                "/search?q=kittens+%26+%3Cfriends%3E&page=1&date=week&type=video&duration=none&features=hd"
                "&features=subtitles&sort=views");
  const auto& after = result.at("after").as_object();
  EXPECT_EQ(after.at("q").as_string(), text);
  EXPECT_EQ(after.at("searchbox").as_string(), text);
  EXPECT_EQ(after.at("page").as_string(), "1");
  EXPECT_EQ(after.at("cards").as_int64(), 2);
  // The answering page must check what the address asked for: week, video, hd, subtitles and
  // views, with duration still at its default.
  EXPECT_EQ(texts(after.at("checked")),
            (std::vector<std::string>{"filter-date-week", "filter-type-video", "filter-duration-none",
                                      "filter-feature-hd", "filter-feature-subtitles", "filter-sort-views"}));
  EXPECT_EQ(after.at("title").as_string(), text + " - Pavona");

  EXPECT_EQ(result.at("hashtagStatus").as_int64(), 200);
  const auto& tag = result.at("hashtag").as_object();
  EXPECT_EQ(tag.at("title").as_string(), hashtag + " - Pavona");
  EXPECT_EQ(tag.at("cards").as_int64(), 2);
  EXPECT_FALSE(tag.at("paginationData").as_object().at("is_rtl").as_bool());

  // Asking the size of a missing file throws, so this checks both that the screenshot exists and
  // that it is not empty.
  EXPECT_GT(std::filesystem::file_size(search_shot), 0u);
  EXPECT_GT(std::filesystem::file_size(hashtag_shot), 0u);
}

}  // namespace
