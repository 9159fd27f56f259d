// The extraction on the blocking pool reads the recorded search and browse answers as the
// extraction on the loop does, with the same fallbacks and shelves, and leaves the loop free
// while it reads.
#include "server/platform/extractors/extract_off_loop.hpp"

#include "lib/json/parse.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <variant>
#include <vector>

namespace {

using Pavona::ExtractedItems;
using Pavona::Shelves;
using Pavona::Core::Task;

// Each item as its kind and, for a video, its id and channel: what the fallbacks and the
// opening of shelves change.
std::vector<std::string> described(const ExtractedItems& extracted) {
  std::vector<std::string> out;
  for (const Pavona::ListingItem& item : extracted.items) {
    std::string line = std::to_string(item.index());
    if (const auto* video = std::get_if<Pavona::SearchVideo>(&item))
      line += " " + video->id + " " + video->author + " " + video->ucid;
    out.push_back(line);
  }
  out.push_back(extracted.continuation.value_or("(no continuation)"));
  return out;
}

// The recorded answers of searches and of browse requests that ask for a list.
std::vector<boost::json::object> list_answers() {
  std::vector<boost::json::object> answers;
  const TestSupport::PlatformFixtures fixtures;
  for (const TestSupport::PlatformExchange& exchange : fixtures.all_exchanges()) {
    const std::string path = exchange.request.path();
    if (exchange.response.status != 200 || exchange.request.method != "POST") continue;
    if (path != "/youtubei/v1/search" && path != "/youtubei/v1/browse") continue;
    if (exchange.request.query().find("$fields") != std::string::npos) continue;
    answers.push_back(Json::parse_object(exchange.response.body));
  }
  return answers;
}

TEST(ExtractItemsOffLoop, ReadsAsTheLoopDoesWithFallbacksAndShelves) {
  const std::vector<boost::json::object> answers = list_answers();
  if (answers.empty()) GTEST_SKIP() << "the recordings hold no list answer";
  struct Case {
    std::string author, author_id;
    Shelves shelves;
  };
  const Case cases[] = {
      {"", "", Shelves::Kept}, {"Fallback", "UCfallback", Shelves::Kept}, {"Fallback", "UCfallback", Shelves::Opened}};
  TestSupport::run([&]() -> Task<void> {
    for (const boost::json::object& answer : answers) {
      for (const Case& c : cases) {
        const ExtractedItems expected = c.shelves == Shelves::Opened
                                            ? Pavona::extract_items_out_of_shelves(answer, c.author, c.author_id)
                                            : Pavona::extract_items(answer, c.author, c.author_id);
        Task<ExtractedItems> reading = Pavona::extract_items_off_loop(answer, c.author, c.author_id, c.shelves);
        const ExtractedItems got = co_await std::move(reading);
        EXPECT_EQ(described(got), described(expected));
      }
    }
  });
}

// While the pool is held the extraction waits for it, and the loop goes on (this test's own
// turns) instead of reading.
TEST(ExtractItemsOffLoop, WaitsForThePoolWhileTheLoopGoesOn) {
  const std::vector<boost::json::object> answers = list_answers();
  if (answers.empty()) GTEST_SKIP() << "the recordings hold no list answer";
  TestSupport::run([&]() -> Task<void> {
    ExtractedItems got;
    auto extract = [&]() -> Task<void> {
      Task<ExtractedItems> reading = Pavona::extract_items_off_loop(answers.front());
      got = co_await std::move(reading);
    };
    const TestSupport::HeldRun run = co_await TestSupport::run_with_pool_held(extract);
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the answer was read while the blocking pool was held";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(described(got), described(Pavona::extract_items(answers.front())));
  });
}

}  // namespace
