// The native search page's records read from the real server program's answers: the server in
// front of the fake platform with the recorded exchanges and PostgreSQL, asked through the
// application's JSON client. Every recorded search decodes strictly into the page's records,
// and its videos, channels and playlists come in the recorded order.
#include "app/api/video_api.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/pages/native_page_route.hpp"
#include "tests/app/run_task.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Nimbrel;
using TestSupport::PlatformExchange;

class RecordedSearches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new TestSupport::FakePlatform();
    server_ = new StartupTest::ReadyServer(platform_->environment());
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server_->port()));
    client_ = new VideoAPI::Client(options);
  }
  static void TearDownTestSuite() {
    delete client_;
    delete server_;
    delete platform_;
  }

  static inline TestSupport::FakePlatform* platform_ = nullptr;
  static inline StartupTest::ReadyServer* server_ = nullptr;
  static inline VideoAPI::Client* client_ = nullptr;
};

TEST_F(RecordedSearches, EveryRecordedSearchDecodesIntoThePagesCardsInOrder) {
  const TestSupport::PlatformFixtures fixtures;
  std::size_t compared = 0;
  for (const std::string& name : fixtures.cases()) {
    for (const PlatformExchange& search : fixtures.exchanges(name)) {
      const auto& body = search.request.body;
      if (search.request.path() != "/youtubei/v1/search" || !body.is_object() || !body.get_object().contains("query") ||
          body.get_object().contains("continuation") || search.response.status != 200)
        continue;
      SCOPED_TRACE(search.case_name + "/" + search.file_name);
      std::vector<Platform::QueryItem> items{{"q", search.request.body_text("query")}, {"page", "1"}};
      // A recorded filter goes along as the server's own search form sends it.
      if (const std::string sp = search.request.body_text("params"); !sp.empty()) items.push_back({"sp", sp});
      std::vector<Pages::NativeSearchResult> results;
      ASSERT_NO_THROW(
          results = NimbrelTest::runTask<std::vector<Pages::NativeSearchResult>>([&](const Platform::Cancellation& c) {
            return client_->fetch<std::vector<Pages::NativeSearchResult>>("api/v1/search", items, AppLanguage::english,
                                                                          c);
          }));
      std::vector<std::string> ids;
      for (const auto& result : results) {
        if (result.type == "video" || result.type == "shortVideo") ids.push_back(result.videoId.value_or(""));
        if (result.type == "channel") ids.push_back(result.authorId.value_or(""));
        if (result.type == "playlist") ids.push_back(result.playlistId.value_or(""));
        // Every video, channel and playlist result has what its card needs.
        if (result.type == "video" || result.type == "channel" || result.type == "playlist") {
          EXPECT_TRUE(Pages::searchCard(result, AppLanguage::english)) << result.id();
        }
      }
      const std::vector<std::string> want = TestSupport::recorded_search_ids(search.response.body);
      EXPECT_EQ(ids, want);
      compared += want.size();
    }
  }
  if (compared == 0) GTEST_SKIP() << "no recorded search answer lists a result";
}

}  // namespace
