/*
 * Replays recorded search requests through the server's own search and compares the videos found
 * with those in the recorded answer. For each case the search queries are picked out and served by
 * a fake platform, then each is rebuilt as a Query from its text and filter parameter. The
 * expected ids are read straight from the recorded JSON, independently of the server's parser.
 * Filters are compared by meaning, because two encodings of the same filter may differ in their
 * bytes.
 */
#include "server/content/search/query.hpp"

#include "lib/json/parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/web/query_params.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/support/request_meaning.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

using Pavona::Core::Task;
using Pavona::Search::Query;
using Pavona::Search::Results;
using TestSupport::PlatformExchange;

namespace {

// Requests for further pages go to the same path but carry a continuation, and no Query for a
// first page could reproduce them.
bool is_search_query(const PlatformExchange& exchange) {
  const TestSupport::PlatformRequest& request = exchange.request;
  return request.path() == "/youtubei/v1/search" && request.body.is_object() &&
         request.body.get_object().contains("query") && !request.body.get_object().contains("continuation");
}

// The videos of a recorded search answer in its order: the video entries of its result
// sections, not those inside shelves.
std::vector<std::string> recorded_video_ids(const std::string& answer) {
  std::vector<std::string> ids;
  const boost::json::value document = Json::parse(answer);
  std::error_code missing;
  const boost::json::value* sections = document.find_pointer(
      "/contents/twoColumnSearchResultsRenderer/primaryContents/sectionListRenderer/contents", missing);
  // An answer without this path, such as one of another layout, counts as listing no videos.
  if (!sections || !sections->is_array()) return ids;
  for (const boost::json::value& section : sections->get_array()) {
    const boost::json::value* entries =
        section.is_object() ? section.get_object().if_contains("itemSectionRenderer") : nullptr;
    // Sections of another kind, for instance a continuation entry, hold no results and are passed
    // over.
    if (!entries || !entries->get_object().contains("contents")) continue;
    for (const boost::json::value& entry : entries->get_object().at("contents").get_array()) {
      for (const char* renderer : {"videoRenderer", "reelItemRenderer"}) {
        if (const boost::json::value* video = entry.get_object().if_contains(renderer)) {
          ids.emplace_back(video->get_object().at("videoId").get_string());
        }
      }
    }
  }
  return ids;
}

// Leaves out channels and other items, since the list it is compared with holds videos only.
std::vector<std::string> video_ids(const Results& results) {
  std::vector<std::string> ids;
  for (const Pavona::ListingItem& item : std::get<std::vector<Pavona::ListingItem>>(results)) {
    if (const auto* video = std::get_if<Pavona::SearchVideo>(&item)) ids.push_back(video->id);
  }
  return ids;
}

Results run_search(Pavona::YtBackend::YoutubeConnectionPool& platform, const Query& query) {
  // Holding references is sound here because run returns only after the search has ended.
  return TestSupport::run([&platform, &query]() -> Task<Results> {
    Results results = co_await query.process(platform);
    co_return results;
  });
}

// Every recorded search query is asked again with the recorded filter parameter, through the
// server's search, of a fake platform that serves that case's recordings. Skipped for
// recordings in which no search answer lists a video.
TEST(SearchAgainstRecordings, FindsTheRecordedVideosInTheirOrder) {
  const TestSupport::PlatformFixtures fixtures;
  std::size_t searched = 0;  // videos compared
  for (const std::string& name : fixtures.cases()) {
    std::vector<PlatformExchange> queries;
    for (PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (is_search_query(exchange)) queries.push_back(std::move(exchange));
    }
    if (queries.empty()) continue;
    // A new platform for each case, so a query cannot be answered from another case's recordings.
    ContentTest::RecordedPlatform platform(queries);

    for (const PlatformExchange& recorded : queries) {
      SCOPED_TRACE(name + "/" + recorded.file_name);
      const std::string text = recorded.request.body_text("query");
      const std::string sp = recorded.request.body_text("params");
      Pavona::Web::QueryParams params;
      params.add("q", text);
      if (!sp.empty()) params.add("sp", sp);
      const Query query(params, Query::Type::Regular);
      // The server asks with the filter the recording asked with, however each writes it.
      if (!sp.empty()) {
        // Both bodies are read under the same recorded URL, so a difference can only come from the
        // bodies.
        const boost::json::object ours = {{"query", text}, {"params", query.filters.to_platform_params(1)}};
        const auto asked = TestSupport::request_meaning("POST", recorded.request.url, ours);
        const auto wanted = TestSupport::request_meaning("POST", recorded.request.url, recorded.request.body);
        // Must stop the test here, as both values are dereferenced on the next line.
        ASSERT_TRUE(asked && wanted);
        EXPECT_EQ(asked->filter, wanted->filter) << query.filters.to_platform_params(1) << " for " << sp;
      }

      // A recorded failure has no list to compare; the search must report it as an InfoException.
      if (recorded.response.status != 200) {
        EXPECT_THROW(run_search(platform.platform(), query), Pavona::InfoException);
        continue;
      }
      const Results results = run_search(platform.platform(), query);
      const std::vector<std::string> expected = recorded_video_ids(recorded.response.body);
      EXPECT_EQ(video_ids(results), expected);
      searched += expected.size();
    }
    // Each query runs by itself, so each must have reached the platform at least once.
    EXPECT_GE(platform.fake().count("/youtubei/v1/search"), queries.size());
  }
  // With no videos to expect, the comparisons above could all pass on empty lists, so the test
  // reports itself as skipped.
  if (searched == 0) GTEST_SKIP() << "no recorded search answer in " << fixtures.cases_folder() << " lists a video";
}

}  // namespace
