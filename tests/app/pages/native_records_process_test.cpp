// The native search page's records read from the real server program's answers: the server in
// front of the fake platform with the recorded exchanges and PostgreSQL, asked through the
// application's JSON client. Every recorded search decodes strictly into the page's records,
// and its videos, channels and playlists come in the recorded order; the recommended videos'
// view counts are written in each language's own short form.
#include "app/api/video_api.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/pages/native_page_route.hpp"
#include "app/routing/video_requests.hpp"
#include "tests/app/run_task.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <boost/json.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Nimbrel;
using TestSupport::PlatformExchange;

// With the companion for the recorded players, as the watch pages ask for them.
class RecordedSearches : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    start({});
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server->port()));
    client = new VideoAPI::Client(options);
  }
  static void TearDownTestSuite() {
    delete client;
    stop();
  }

  static inline VideoAPI::Client* client = nullptr;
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
            return client->fetch<std::vector<Pages::NativeSearchResult>>("api/v1/search", items, AppLanguage::english,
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

// The count that a recorded spoken label says ("1.1 million views", "30 thousand views",
// "935 views"), or nothing for another label.
std::optional<std::int64_t> spokenCount(const std::string& label) {
  std::istringstream words(label);
  double number = 0;
  std::string scale;
  if (!(words >> number)) return std::nullopt;
  words >> scale;
  static const std::map<std::string, double> kScales{
      {"views", 1}, {"view", 1}, {"thousand", 1e3}, {"million", 1e6}, {"billion", 1e9}};
  const auto found = kScales.find(scale);
  if (found == kScales.end()) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(number * found->second));
}

// The recorded spoken view counts of the videos a watch-next answer recommends, by video id.
void collectSpokenCounts(const boost::json::value& value, std::map<std::string, std::int64_t>& out) {
  if (const auto* object = value.if_object()) {
    const auto* id = object->if_contains("videoId");
    const auto* views = object->if_contains("shortViewCountText");
    if (id && id->is_string() && views && views->is_object()) {
      const auto* label = views->as_object().if_contains("accessibility");
      if (label && label->is_object()) label = label->as_object().if_contains("accessibilityData");
      if (label && label->is_object()) label = label->as_object().if_contains("label");
      if (label && label->is_string()) {
        if (const auto count = spokenCount(std::string(label->as_string())))
          out.emplace(std::string(id->as_string()), *count);
      }
    }
    for (const auto& member : *object) collectSpokenCounts(member.value(), out);
  } else if (const auto* array = value.if_array()) {
    for (const auto& item : *array) collectSpokenCounts(item, out);
  }
}

// ICU's short compact form of `count` in `locale`.
std::string icuCompact(std::int64_t count, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icu::Locale(locale))
                                      .notation(icu::number::Notation::compactShort())
                                      .formatInt(count, status)
                                      .toString(status);
  std::string out;
  text.toUTF8String(out);
  return U_SUCCESS(status) ? out : std::string();
}

using RecordedVideos = RecordedSearches;

TEST_F(RecordedVideos, RecommendedViewCountsAreWrittenInTheLanguagesShortForm) {
  const TestSupport::PlatformFixtures fixtures;
  const std::vector<std::pair<AppLanguage, const char*>> languages{
      {AppLanguage::thai, "th"}, {AppLanguage::german, "de"}, {AppLanguage::japanese, "ja"}};
  std::size_t compared = 0;
  for (const PlatformExchange& next : fixtures.all_exchanges()) {
    const std::string id = next.request.body_text("videoId");
    if (next.request.path() != "/youtubei/v1/next" || id.empty() || next.response.status != 200) continue;
    // A request that continues something is answered by its token, whatever video it names.
    if (next.request.body_has("continuation")) continue;
    // The platform's answers nest deeper than the parser's default bound.
    boost::json::parse_options deep;
    deep.max_depth = 512;
    boost::system::error_code ec;
    const boost::json::value answer = boost::json::parse(next.response.body, ec, {}, deep);
    if (ec) continue;
    std::map<std::string, std::int64_t> spoken;
    collectSpokenCounts(answer, spoken);
    if (spoken.empty()) continue;
    VideoMetadata video;
    try {
      video = NimbrelTest::runTask<VideoMetadata>(
          [&](const Platform::Cancellation& c) { return VideoAPI::fetchVideo(*client, id, AppLanguage::english, c); });
    } catch (const std::exception&) {
      continue;  // a video the server does not serve from these recordings
    }
    SCOPED_TRACE(next.case_name + "/" + next.file_name);
    for (const RecommendedVideo& recommended : video.recommendedVideos.value_or(std::vector<RecommendedVideo>{})) {
      const auto count = spoken.find(recommended.videoId);
      if (count == spoken.end() || !recommended.viewCountText) continue;
      for (const auto& [language, locale] : languages) {
        const std::string want = icuCompact(count->second, locale);
        EXPECT_EQ(Pages::compactShortText(*recommended.viewCountText, language), want)
            << locale << ": " << *recommended.viewCountText;
      }
      ++compared;
    }
  }
  if (compared == 0) GTEST_SKIP() << "no recorded watch-next answer recommends a video with a spoken view count";
}

}  // namespace
