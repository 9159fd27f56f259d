// The prefetcher over the real JSON client and a real HTTP server on the loopback interface,
// with a clock the test sets.
#include "app/routing/video_prefetcher.hpp"

#include <gtest/gtest.h>

#include "app/routing/video_requests.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel;
using NimbrelTest::LoopbackServer;
using Platform::Cancellation;
using Platform::Task;

namespace {

// Each id is eleven characters long, the length the prefetcher accepts. The tests below vary it to
// ten and twelve to get a refusal.
const std::vector<std::string> kIds{"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"};

// The id goes into the JSON unescaped, so it must hold no quote or backslash. The title starts
// with "Title of", which tells a fetched record from one made by metadataOf.
std::string videoJson(const std::string& id) {
  return R"({"videoId":")" + id + R"(","title":"Title of )" + id + R"(","author":"A","authorId":"UC1"})";
}

VideoMetadata metadataOf(const std::string& id) {
  VideoMetadata metadata;
  metadata.videoId = id;
  metadata.title = "Stored " + id;
  return metadata;
}

// Runs the loop until nothing is pending.
void settle() {
  // FALSE keeps an idle loop from blocking, so an inner pass ends as soon as nothing is ready.
  // Repeating it gives work that becomes ready just after one drain another chance to run.
  for (int i = 0; i < 20; ++i)
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The server handlers and the prefetcher's callbacks read the fields below through this at call
// time. A test can therefore change the clock, readiness or server behaviour between two calls
// without building anything anew.
class Prefetching : public ::testing::Test {
 protected:
  Prefetching() {
    for (const std::string& id : kIds) {
      // The id is captured by value because the handler runs long after this loop. With answerAs_
      // set to the third id, a request for the first still arrives here but is answered with the
      // third video's record.
      server_.handle("/api/v1/videos/" + id, [this, id](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        // A held reply keeps its request open, and with it the prefetch in flight, until the test
        // calls answerHeld with a reply of its own.
        reply.hang = hold_;
        reply.status = failing_ ? 500 : 200;
        reply.body = failing_ ? R"({"error":"no"})" : videoJson(answerAs_.empty() ? id : answerAs_);
        return reply;
      });
    }
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse(server_.url());
    client_ = std::make_unique<VideoAPI::Client>(options);
    prefetcher_ = std::make_unique<VideoPrefetcher>(optionsFor());
  }

  // A test can take these options, change one, such as ttl, and build a second prefetcher that
  // shares the fixture's clock, server and flags.
  VideoPrefetcher::Options optionsFor() {
    VideoPrefetcher::Options options;
    options.now = [this] { return now_; };
    options.isReady = [this] { return ready_; };
    options.isLocallyCached = [this](const std::string& id) { return onDisk_.contains(id); };
    // The cancellation is handed on to the fetch, so that cancelling a prefetch reaches the HTTP
    // request it waits for.
    options.fetchMetadata = [this](std::string id, AppLanguage language, const Cancellation& cancellation) {
      return VideoAPI::fetchVideo(*client_, std::move(id), language, cancellation);
    };
    return options;
  }

  // The requests the server has had so far.
  std::size_t asked() const { return server_.requests().size(); }

  // Prefetches and waits until the prefetch has ended.
  void prefetchToTheEnd(const std::string& id, AppLanguage language = AppLanguage::zhHans) {
    prefetcher_->prefetch(id, language);
    // Without this check a refused prefetch would pass for a finished one, since the wait below
    // would end at once. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(prefetcher_->hasInFlightPrefetch(id, language));
    Platform::iterateMainLoopUntil([&] { return !prefetcher_->hasInFlightPrefetch(id, language); });
  }

  // Only the fake clock moves. Network waits take real time but add nothing to the age of a record
  // or a failure.
  void advance(double seconds) { now_ += Seconds(seconds); }

  LoopbackServer server_;
  std::unique_ptr<VideoAPI::Client> client_;
  Date now_ = dateSinceReferenceDate(800000000);
  bool ready_ = true;
  bool hold_ = false;
  bool failing_ = false;
  // While this is empty, each handler answers with the id it was registered for.
  std::string answerAs_;
  std::set<std::string> onDisk_;
  // Declared last and so destroyed first, while the client, the flags and the clock its callbacks
  // use still exist.
  std::unique_ptr<VideoPrefetcher> prefetcher_;
};

TEST_F(Prefetching, FetchesTheVideoInItsLanguageAndKeepsTheRecord) {
  prefetchToTheEnd(kIds[0], AppLanguage::german);
  ASSERT_EQ(asked(), 1u);
  // The whole query is compared, so the order of the two items matters as well as the language
  // code.
  EXPECT_EQ(server_.requests()[0].query, "local=true&hl=de");
  EXPECT_EQ(prefetcher_->cachedMetadata(kIds[0], AppLanguage::german)->title, "Title of " + kIds[0]);
  EXPECT_FALSE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::english)) << "another language is another key";
  // Nothing else is in flight here, so the refusal comes from the stored record and not from the
  // limit of one prefetch at a time.
  prefetcher_->prefetch(kIds[0], AppLanguage::german);
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::german)) << "a fresh record is not fetched again";
}

TEST_F(Prefetching, StartsNothingForBadIdsUnreadyServicesOrVideosOnDisk) {
  // The third id has nine letters and a two-byte character: ten characters but eleven bytes, so a
  // check of the byte length alone would let it through.
  for (const std::string bad : {"aaaaaaaaaa", "aaaaaaaaaaaa", "aaaaaaaaa\xc3\xa9"}) {
    prefetcher_->prefetch(bad, AppLanguage::zhHans);
    EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(bad, AppLanguage::zhHans)) << bad;
  }
  ready_ = false;
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  prefetcher_->storeMetadata(metadataOf(kIds[1]), AppLanguage::zhHans);
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans));
  EXPECT_EQ(prefetcher_->cachedCount(), 0u) << "nothing is stored while the services are not ready";
  // Readiness is restored first, so that only the copy on disk can explain the next refusal.
  ready_ = true;
  onDisk_.insert(kIds[0]);
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans));
  // A request that was started by mistake would reach the server only once the loop runs, so the
  // loop is drained before counting.
  settle();
  EXPECT_EQ(asked(), 0u);
}

TEST_F(Prefetching, OnePrefetchAtATimeAndASecondIsIgnoredNotQueued) {
  hold_ = true;
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  prefetcher_->prefetch(kIds[1], AppLanguage::zhHans);
  EXPECT_TRUE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans));
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[1], AppLanguage::zhHans));
  // The request must have arrived before answerHeld is called, or there would be no held reply to
  // answer.
  Platform::iterateMainLoopUntil([&] { return server_.heldCount() == 1; });

  LoopbackServer::Reply answer;
  answer.body = videoJson(kIds[0]);
  server_.answerHeld(answer);
  Platform::iterateMainLoopUntil([&] { return !prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans); });
  // A queued second prefetch would start only after the first had ended. Running the loop here
  // gives it the chance to show up in the count.
  settle();
  EXPECT_EQ(asked(), 1u) << "the ignored prefetch never asks";
  EXPECT_TRUE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::zhHans));
  EXPECT_FALSE(prefetcher_->cachedMetadata(kIds[1], AppLanguage::zhHans));
}

// The ages tried are 299, 300 and 301 seconds. The two successful reads do not renew the record:
// it still expires by the time it was stored.
TEST_F(Prefetching, ARecordLivesThreeHundredSeconds) {
  prefetcher_->storeMetadata(metadataOf(kIds[0]), AppLanguage::zhHans);
  advance(299);
  EXPECT_TRUE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::zhHans));
  advance(1);
  EXPECT_TRUE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::zhHans)) << "exactly 300 s old still counts";
  advance(1);
  EXPECT_FALSE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::zhHans));
  EXPECT_EQ(prefetcher_->cachedCount(), 0u) << "the stale record is dropped";
}

TEST_F(Prefetching, AFailureBlocksItsVideoAndLanguageForSixtySeconds) {
  failing_ = true;
  prefetchToTheEnd(kIds[0]);
  // The server is healthy again from here on, so the refusal at 59 seconds can only come from the
  // remembered failure.
  failing_ = false;
  advance(59);
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans));
  prefetchToTheEnd(kIds[0], AppLanguage::thai);
  EXPECT_TRUE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::thai)) << "another language is not blocked";
  advance(1);
  prefetchToTheEnd(kIds[0]);
  EXPECT_TRUE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::zhHans));
  // The three requests are the failed one, the Thai one and the retry at 60 seconds. The blocked
  // attempt sent none.
  EXPECT_EQ(asked(), 3u);
}

TEST_F(Prefetching, AStoredRecordClearsTheFailureOfItsKey) {
  // Records that go stale before the cool-down ends show whether the failure is still there.
  VideoPrefetcher::Options options = optionsFor();
  // With a longer life the stored record would itself hold off the prefetch. Here the failure is
  // at 0 s, the store at 1 s and the last attempt at 32 s: the record, 31 s old, is stale, yet the
  // 60 s cool-down would still be running had the store not cleared it.
  options.ttl = Seconds(30);
  VideoPrefetcher prefetcher(options);
  failing_ = true;
  prefetcher.prefetch(kIds[0], AppLanguage::zhHans);
  Platform::iterateMainLoopUntil([&] { return !prefetcher.hasInFlightPrefetch(kIds[0], AppLanguage::zhHans); });
  failing_ = false;
  advance(1);
  prefetcher.prefetch(kIds[0], AppLanguage::zhHans);
  EXPECT_FALSE(prefetcher.hasInFlightPrefetch(kIds[0], AppLanguage::zhHans)) << "cooling down";
  prefetcher.storeMetadata(metadataOf(kIds[0]), AppLanguage::zhHans);
  advance(31);
  EXPECT_FALSE(prefetcher.cachedMetadata(kIds[0], AppLanguage::zhHans)) << "stale";
  prefetcher.prefetch(kIds[0], AppLanguage::zhHans);
  EXPECT_TRUE(prefetcher.hasInFlightPrefetch(kIds[0], AppLanguage::zhHans)) << "32 s after the failure, stored since";
  Platform::iterateMainLoopUntil([&] { return !prefetcher.hasInFlightPrefetch(kIds[0], AppLanguage::zhHans); });
}

TEST_F(Prefetching, AnAnswerForAnotherVideoIsStoredNowhereAndCountsAsAFailure) {
  // The reply is a well-formed record with status 200, so only comparing its id with the requested
  // one can expose the mismatch.
  answerAs_ = kIds[2];
  prefetchToTheEnd(kIds[0]);
  EXPECT_EQ(prefetcher_->cachedCount(), 0u);
  answerAs_.clear();
  // The server would now answer correctly and the clock has not moved, so the refusal shows that
  // the mismatch started the cool-down.
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans));
}

TEST_F(Prefetching, TheTwentyFifthRecordEvictsTheOldest) {
  for (int i = 0; i < 25; ++i) {
    char id[18];  // room for any int, which the compiler cannot rule out
    std::snprintf(id, sizeof id, "video%06d", i);
    prefetcher_->storeMetadata(metadataOf(id), AppLanguage::zhHans);
    // A second between stores makes the ages distinct, so the oldest is unambiguous. The 25
    // seconds in all stay far below the 300 a record lives, so eviction alone removes one.
    advance(1);
  }
  EXPECT_EQ(prefetcher_->cachedCount(), 24u);
  EXPECT_FALSE(prefetcher_->cachedMetadata("video000000", AppLanguage::zhHans));
  EXPECT_TRUE(prefetcher_->cachedMetadata("video000001", AppLanguage::zhHans));
  EXPECT_TRUE(prefetcher_->cachedMetadata("video000024", AppLanguage::zhHans));
}

// The id is taken by value so that it lives in the coroutine across the suspension. The prefetcher
// is only referenced and must outlive the task.
Task<std::optional<VideoMetadata>> awaitPrefetch(VideoPrefetcher& prefetcher, std::string id) {
  Task<std::optional<VideoMetadata>> waiting = prefetcher.awaitInFlightPrefetch(std::move(id), AppLanguage::zhHans);
  std::optional<VideoMetadata> result = co_await waiting;
  co_return result;
}

Task<void> collect(VideoPrefetcher& prefetcher, std::string id, std::vector<std::optional<VideoMetadata>>& out) {
  Task<std::optional<VideoMetadata>> waiting = awaitPrefetch(prefetcher, std::move(id));
  std::optional<VideoMetadata> result = co_await waiting;
  // An empty result is added too, so the size of the list counts the waiters that have ended, not
  // those that got a record.
  out.push_back(std::move(result));
}

TEST_F(Prefetching, AwaitingGivesTheRecordAtOnceOrTheRunningPrefetchsResultToEveryone) {
  // With nothing stored and nothing running, awaiting gives an empty result and starts no fetch;
  // the request count at the end of the test confirms it.
  EXPECT_FALSE(NimbrelTest::runTask<std::optional<VideoMetadata>>(
      [&](const Cancellation&) { return awaitPrefetch(*prefetcher_, kIds[0]); }));
  prefetcher_->storeMetadata(metadataOf(kIds[1]), AppLanguage::zhHans);
  EXPECT_EQ(NimbrelTest::runTask<std::optional<VideoMetadata>>([&](const Cancellation&) {
              return awaitPrefetch(*prefetcher_, kIds[1]);
            })->title,
            "Stored " + kIds[1]);

  hold_ = true;
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  // Declared before the task group, so the list is still there when the group and the tasks that
  // write to it are destroyed.
  std::vector<std::optional<VideoMetadata>> results;
  Platform::TaskGroup waiters;
  for (int i = 0; i < 2; ++i)
    waiters.spawn([&](const std::shared_ptr<Cancellation>&) { return collect(*prefetcher_, kIds[0], results); });
  Platform::iterateMainLoopUntil([&] { return server_.heldCount() == 1; });
  LoopbackServer::Reply answer;
  answer.body = videoJson(kIds[0]);
  server_.answerHeld(answer);
  Platform::iterateMainLoopUntil([&] { return results.size() == 2; });
  ASSERT_TRUE(results[0] && results[1]);
  EXPECT_EQ(results[0]->title, "Title of " + kIds[0]);
  EXPECT_EQ(results[1]->title, results[0]->title);
  // Both waiters shared the single running request.
  EXPECT_EQ(asked(), 1u);
}

TEST_F(Prefetching, ResetCancelsForgetsAndRecordsNoFailure) {
  prefetcher_->storeMetadata(metadataOf(kIds[1]), AppLanguage::zhHans);
  hold_ = true;
  prefetcher_->prefetch(kIds[0], AppLanguage::zhHans);
  std::vector<std::optional<VideoMetadata>> awaited;
  Platform::TaskGroup waiter;
  waiter.spawn([&](const std::shared_ptr<Cancellation>&) { return collect(*prefetcher_, kIds[0], awaited); });
  Platform::iterateMainLoopUntil([&] { return server_.heldCount() == 1; });

  prefetcher_->reset();
  // The loop has not run since the reset, so the in-flight entry is gone at once. The waiter
  // learns of it only when the loop runs again.
  EXPECT_FALSE(prefetcher_->hasInFlightPrefetch(kIds[0], AppLanguage::zhHans));
  EXPECT_FALSE(prefetcher_->cachedMetadata(kIds[1], AppLanguage::zhHans));
  Platform::iterateMainLoopUntil([&] { return awaited.size() == 1; });
  EXPECT_FALSE(awaited[0]) << "the cancelled prefetch gives nothing";

  hold_ = false;
  // The clock has not moved since the reset, so a recorded failure would block this prefetch and
  // trip the assertion in the helper.
  prefetchToTheEnd(kIds[0]);
  EXPECT_TRUE(prefetcher_->cachedMetadata(kIds[0], AppLanguage::zhHans)) << "the cancelled one was no failure";
}

TEST(PrefetcherOfTheServices, IsReadyOnlyWithTheCompanionAndIsResetWhenTheProcessesStop) {
  const NimbrelTest::TempFolder folder("nimbrel-prefetch");
  LocalServiceManager services({folder.path(), std::nullopt, ServicePorts{}, untranslated});
  int stops = 0;
  services.processesStopping.connect([&] { ++stops; });
  // No callbacks are given here, so readiness has to come from the service manager itself.
  VideoPrefetcher prefetcher(services, {});
  // This sets the overall state only. The companion stays unready, which is enough to refuse both
  // the store and the prefetch below.
  services.setState(LocalServiceManager::State::ready());
  prefetcher.storeMetadata(metadataOf(kIds[0]), AppLanguage::zhHans);
  prefetcher.prefetch(kIds[1], AppLanguage::zhHans);
  EXPECT_EQ(prefetcher.cachedCount(), 0u) << "ready, but the companion is not";
  EXPECT_FALSE(prefetcher.hasInFlightPrefetch(kIds[1], AppLanguage::zhHans));
  services.stop();
  EXPECT_EQ(stops, 1);
}

}  // namespace
