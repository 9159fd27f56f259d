/*
 * Drives a real VideoDetailModel through its public calls while fakes stand in for the network,
 * the player page, the offline cache and the clock. A test sets flags and queues on the fixture,
 * calls open(), then turns the GLib main loop until the model reaches a state or has had time to
 * settle. Results are read from the model's getters and from what the fakes recorded: page loads,
 * scripts, stops, sleeps and navigations. Time is virtual, so waits of seconds or minutes pass
 * when the clock is advanced. Flags are read by the fakes while they run, so a test can change
 * them after open() to release or fail work under way.
 */
#include "app/player/video_detail_model.hpp"

#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>

#include "app/api/api_error.hpp"
#include "app/player/player_scripts.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"
#include "app/translations/l10n.hpp"
#include "tests/app/player/player_fakes.hpp"
#include "tests/app/test_files.hpp"

#include <deque>

using namespace Nimbrel;
using NimbrelTest::FakePlayerPage;
using NimbrelTest::FakeVideoCache;
using NimbrelTest::VirtualClock;

namespace {

// All three have eleven characters, the length the autoplay tests contrast with the ten of
// "short10chr".
const std::string kId = "M4gD1WSo5mA";
const std::string kNext = "dQw4w9WgXcQ";
const std::string kOther = "jNQXAC9IVRw";

// The recommendations are set even when the list is empty, so the record reads as having none
// rather than as not knowing them. Each title is derived from its id, which lets a test tell which
// record it sees.
VideoMetadata videoWith(const std::string& id, const std::vector<std::string>& recommended = {}) {
  VideoMetadata video;
  video.videoId = id;
  video.title = "Title of " + id;
  video.author = "Author";
  video.authorId = "UC123";
  video.recommendedVideos.emplace();
  for (auto& rid : recommended) video.recommendedVideos->push_back({rid, "Next " + rid, {}, {}, {}});
  return video;
}

// A nullopt continuation makes this the last page; a token makes the model able to ask for more.
VideoComments commentPage(const std::vector<std::string>& ids, std::optional<std::string> continuation) {
  VideoComments page;
  for (auto& id : ids) page.comments.push_back({id, "a", "text " + id, {}, {}});
  page.continuation = std::move(continuation);
  return page;
}

// Reports through references to fixture fields because the relay itself is handed over to the
// model in open(), after which the test holds no pointer to it.
class FakeRelay final : public MediaTransfers {
 public:
  explicit FakeRelay(int& cancels, bool& shut) : cancels_(cancels), shut_(shut) {}
  void cancelAll() override { ++cancels_; }
  void shutDown() override { shut_ = true; }

 private:
  int& cancels_;
  bool& shut_;
};

class DetailModel : public ::testing::Test {
 protected:
  DetailModel() {
    VideoPrefetcher::Options options;
    options.isReady = [] { return true; };
    // The prefetcher gets a fetch function of its own, so its requests land in prefetched_ and
    // don't disturb metadataRequests_, which counts the model's.
    options.fetchMetadata = [this](std::string id, AppLanguage, const Platform::Cancellation&) {
      return prefetchFetch(std::move(id));
    };
    prefetcher_ = std::make_unique<VideoPrefetcher>(options);
    // Counts change signals rather than entries, so a repeated write of the same entry would show
    // up too.
    history_.entriesChanged.connect([this] { ++historyWrites_; });
  }

  ~DetailModel() override {
    // Stopping first ends the model's pending work while the fixture's stores, clock and flags,
    // which its coroutines use through this, still exist.
    if (model_) model_->stop();
  }

  Platform::Task<VideoMetadata> prefetchFetch(std::string id) {
    prefetched_.push_back(id);
    co_await Platform::yieldToMainLoop();
    co_return videoWith(id);
  }

  // Counts the request before the first yield, then stays in the hold loop until the flag is
  // cleared or the cancellation check ends it. Failures are used up one per request and carry the
  // running number: with failMetadata_ at 11, requests 1 to 11 throw "offline 1" to "offline 11"
  // and the twelfth answers.
  Platform::Task<VideoMetadata> fetchMetadata(std::string id, const Platform::Cancellation& cancellation) {
    ++metadataRequests_;
    co_await Platform::yieldToMainLoop();
    while (holdMetadata_) {
      cancellation.check();
      co_await Platform::yieldToMainLoop();
    }
    if (failMetadata_ > 0) {
      --failMetadata_;
      throw std::runtime_error("offline " + std::to_string(metadataRequests_));
    }
    co_return answerMetadata_ ? *answerMetadata_ : videoWith(id);
  }

  Platform::Task<VideoComments> fetchComments(std::optional<std::string> continuation,
                                              const Platform::Cancellation& cancellation) {
    // A request without a token is logged as "first", so the log shows both how often the model
    // asked and which page it wanted.
    commentRequests_.push_back(continuation.value_or("first"));
    co_await Platform::yieldToMainLoop();
    while (holdComments_) {
      cancellation.check();
      co_await Platform::yieldToMainLoop();
    }
    // The queue is looked at after the hold, so pages may be added or cleared while a request
    // waits. An empty queue is how a test makes a request fail.
    if (commentPages_.empty()) throw std::runtime_error("comments offline");
    auto page = commentPages_.front();
    commentPages_.pop_front();
    co_return page;
  }

  // Builds the model for one video. Settings, cache entries and prefetched records that should
  // affect the start must be in place before this call, since the model already reads them while
  // it is being constructed. Calling it again replaces the previous model.
  void open(const std::string& id = kId) {
    VideoDetailModel::Services services{history_, watchTime_, *prefetcher_, cache_, defaults_, clock_,
                                        {},       {},         {},           {},     {},        {}};
    services.fetchMetadata = [this](std::string videoID, AppLanguage, const Platform::Cancellation& c) {
      return fetchMetadata(std::move(videoID), c);
    };
    services.fetchComments = [this](const std::string&, std::optional<std::string> continuation, AppLanguage,
                                    const Platform::Cancellation& c) {
      return fetchComments(std::move(continuation), c);
    };
    services.readiness.needsWait = [this] { return companionWarming_; };
    // Evaluated at each call against the running count: 0 means failed from the outset, 3 means
    // failed once the third request has been made.
    services.readiness.servicesFailed = [this] { return metadataRequests_ >= servicesFailAfter_; };
    services.readiness.wait = [this](std::chrono::milliseconds, std::shared_ptr<Platform::Cancellation> c) {
      return waitForCompanion(std::move(c));
    };
    // The model owns the page; page_ is a borrowed pointer to look into it. It stays null until
    // the model asks for its player, which some starts delay.
    services.makePlayer = [this](VideoDetailModel&) {
      auto page = std::make_unique<FakePlayerPage>();
      page_ = page.get();
      return page;
    };
    services.mediaRelay = std::make_unique<FakeRelay>(relayCancels_, relayShut_);
    services.navigate = [this](const Platform::Url& url) { navigated_.push_back(url.string()); };
    model_ = std::make_unique<VideoDetailModel>(
        *VideoRoute::from(*Platform::Url::parse("http://127.0.0.1:38473/watch?v=" + id)), std::move(services));
  }

  // Ignores the time limit it is given and takes fifteen virtual seconds, then gives the answer
  // the test chose.
  Platform::Task<bool> waitForCompanion(std::shared_ptr<Platform::Cancellation> c) {
    co_await clock_.sleep(std::chrono::seconds(15), c);
    co_return companionBecomesReady_;
  }

  // Runs the loop until `done` (at most 20000 turns, so that a fault fails instead of hanging),
  // moving the virtual clock on whenever something waits on it.
  void runUntil(const std::function<bool()>& done, int maxTurns = 20000) {
    int turns = 0;
    turnLoop([&] {
      if (done() || ++turns > maxTurns) return true;
      // The clock moves half a second on every third turn, so coroutines woken by one step can run
      // before the next. A one-second wait ends after two such steps. Because done() is asked
      // first, time stops as soon as the condition holds. Running out of turns just returns, and
      // the assertion after the call reports the failure.
      if (clock_.waiting() > 0 && turns % 3 == 0) clock_.advance(0.5);
      return false;
    });
  }
  // Lets every pending step run without moving the clock.
  void settle(int turns = 30) {
    turnLoop([&] { return --turns <= 0; });
  }
  // Iterates the loop until `done`; an idle source keeps the loop from blocking while nothing
  // else is ready.
  static void turnLoop(const std::function<bool()>& done) {
    guint ticker = g_idle_add([](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    Platform::iterateMainLoopUntil(done);
    // The source asks to be called again every time, so without this it would stay on the main
    // context and keep it busy after the call.
    g_source_remove(ticker);
  }

  // Sends as the main frame of this video's own player page, the origin the bridge accepts, so
  // that what a test sees depends on the message alone.
  void send(const std::string& json) { model_->receivePlaybackMessage(json, true, model_->route().embedURL.string()); }
  // Without an explicit generation the sample belongs to the load now current. Tests pass an older
  // one to play the part of a page that has been replaced.
  void sample(double position, double duration, bool playing = true, std::optional<std::int64_t> generation = {}) {
    send(R"({"action":"watchTime","generation":)" +
         std::to_string(generation.value_or(model_->playerLoadGeneration())) + R"(,"position":)" +
         std::to_string(position) + R"(,"rate":1,"playing":)" + (playing ? "true" : "false") + R"(,"duration":)" +
         std::to_string(duration) + "}");
  }
  // Finishes the current player load with the probe's answer.
  void finishLoad(const std::string& probe = R"({"hasMedia":true,"playerData":null})") {
    model_->didCommit(page_->lastNavigation);
    model_->didFinish(page_->lastNavigation);
    // Every script other than the probe gets "false", the answer of a page that could not do what
    // was asked. A pending seek therefore stays pending through this helper.
    page_->answerScripts([&](const std::string& script) -> std::optional<std::string> {
      if (script == PlayerScripts::kProbe) return probe;
      return "false";
    });
  }

  NimbrelTest::TempFolder folder_;
  // Must come after folder_, whose path it uses, and before the history and watch-time stores
  // built on it, as members are initialised in this order.
  Platform::UserDefaults defaults_{folder_ / "defaults.json"};
  WatchHistory history_{defaults_};
  // A fixed UTC calendar keeps the day a record falls on independent of the time zone of the
  // machine running the tests.
  WatchTimeStore watchTime_{defaults_, DayCalendar("UTC")};
  VirtualClock clock_;
  FakeVideoCache cache_;
  std::unique_ptr<VideoPrefetcher> prefetcher_;
  int metadataRequests_ = 0;
  // How many of the coming metadata requests still have to fail; each failure lowers it by one.
  int failMetadata_ = 0;
  // The local services have failed from this many record requests on.
  int servicesFailAfter_ = 1000;
  bool holdMetadata_ = false;
  // When unset, each request is answered with a plain record for the id it asked for.
  std::optional<VideoMetadata> answerMetadata_;
  std::vector<std::string> commentRequests_;
  std::deque<VideoComments> commentPages_;
  bool holdComments_ = false;
  std::vector<std::string> prefetched_;
  bool companionWarming_ = false;
  bool companionBecomesReady_ = true;
  int relayCancels_ = 0;
  bool relayShut_ = false;
  int historyWrites_ = 0;
  std::vector<std::string> navigated_;
  FakePlayerPage* page_ = nullptr;
  // Declared last so that it is destroyed first, before the stores, the clock and the prefetcher
  // handed to it.
  std::unique_ptr<VideoDetailModel> model_;
};

// Metadata --------------------------------------------------------------------------------

TEST_F(DetailModel, MetadataIsAskedUpToTwelveTimesOneSecondApart) {
  failMetadata_ = 11;
  open();
  runUntil([&] { return model_->hasFullMetadata() || model_->error(); });
  EXPECT_TRUE(model_->hasFullMetadata());
  EXPECT_EQ(model_->error(), std::nullopt);
  EXPECT_EQ(metadataRequests_, 12);
  // Eleven waits for twelve requests: the model sleeps between attempts, not before the first one.
  EXPECT_EQ(clock_.sleeps, std::vector<std::chrono::milliseconds>(11, std::chrono::seconds(1)));
}

TEST_F(DetailModel, TwelveFailuresShowTheLastOne) {
  failMetadata_ = 12;
  open();
  runUntil([&] { return model_->error().has_value(); });
  EXPECT_EQ(model_->error(), "offline 12");
  // There is no wait after the last failure, so the count is one less than the attempts.
  EXPECT_EQ(clock_.sleeps.size(), 11u);
  EXPECT_FALSE(model_->metadata());
}

// With the local services failed no record will come: the failure shows at once, or at the next
// failed request when they fail while the model is still asking.
TEST_F(DetailModel, AFailureOfTheServicesEndsTheAttempts) {
  for (const int failAfter : {0, 3}) {
    SCOPED_TRACE(failAfter);
    failMetadata_ = 12;
    // Both rounds share the fixture, so the counters start afresh. For 0 the first request is
    // still made: one request, no sleep and "offline 1". For 3 there are three requests, two
    // sleeps and "offline 3".
    metadataRequests_ = 0;
    clock_.sleeps.clear();
    servicesFailAfter_ = failAfter;
    open();
    runUntil([&] { return model_->error().has_value(); });
    EXPECT_EQ(model_->error(), "offline " + std::to_string(std::max(failAfter, 1)));
    EXPECT_EQ(metadataRequests_, std::max(failAfter, 1));
    EXPECT_EQ(clock_.sleeps.size(), static_cast<std::size_t>(std::max(failAfter, 1) - 1));
  }
}

TEST_F(DetailModel, AnswerForAnotherVideoIsTheUnavailableFailure) {
  cache_.entries[kId] = {kId, "Cached title", "Cached author", "UC1"};
  // The request itself succeeds, but its record carries another id. It must not replace what the
  // page already shows from the offline copy.
  answerMetadata_ = videoWith(kOther);
  open();
  runUntil([&] { return model_->error().has_value(); });
  EXPECT_EQ(model_->error(), L10n::t("暂时无法获取视频数据，请稍后重试。"));
  ASSERT_TRUE(model_->metadata());
  EXPECT_EQ(model_->metadata()->title, "Cached title") << "the shown metadata stays";
}

TEST_F(DetailModel, ReloadWhileWaitingBetweenAttemptsCancelsTheOldFetch) {
  failMetadata_ = 1;
  open();
  // Turns the loop directly because runUntil() would move the clock and end the very wait this
  // test needs the old fetch to be in.
  Platform::iterateMainLoopUntil([&] { return clock_.waiting() > 0; });
  holdMetadata_ = true;
  model_->reload();
  // Far enough to wake the old one-second wait if it were still alive. Two requests are expected
  // in all: the one that failed and the one the reload makes.
  clock_.advance(5);
  runUntil([&] { return metadataRequests_ == 2; });
  settle();
  EXPECT_EQ(metadataRequests_, 2) << "the old fetch asked again after its wait";
  holdMetadata_ = false;
  runUntil([&] { return model_->hasFullMetadata(); });
  EXPECT_EQ(metadataRequests_, 2);
}

TEST_F(DetailModel, FreshPrefetchedMetadataSeedsThePageAndNoRequestStarts) {
  prefetcher_->storeMetadata(videoWith(kId), AppLanguage::zhHans);
  open();
  // Checked before the loop has turned, so the prefetched record has to be taken during
  // construction and not by a later step.
  EXPECT_TRUE(model_->hasFullMetadata());
  settle();
  EXPECT_EQ(metadataRequests_, 0);
  ASSERT_EQ(page_->loads.size(), 1u);
  EXPECT_EQ(page_->loads[0], model_->route().embedURL.string());
}

TEST_F(DetailModel, OfflineCopySeedsAShortRecordAndPlaysFromTheCache) {
  cache_.entries[kId] = {kId, "Cached title", "Cached author", "UC1"};
  open();
  EXPECT_TRUE(model_->isPlayingFromCache());
  // The short record from the cache fills the page at once but doesn't count as full, so one
  // metadata request still goes out.
  EXPECT_FALSE(model_->hasFullMetadata());
  EXPECT_EQ(model_->metadata()->author, "Cached author");
  runUntil([&] { return page_ && !page_->loads.empty() && model_->hasFullMetadata(); });
  EXPECT_EQ(page_->loads, std::vector<std::string>{FakeVideoCache::pageOf(kId)});
  model_->didCommit(page_->lastNavigation);
  settle();
  EXPECT_EQ(metadataRequests_, 1);
}

TEST_F(DetailModel, CachedCopyThatCannotBePreparedShowsThePlayerError) {
  cache_.entries[kId] = {kId, "Cached title", "Cached author", "UC1"};
  // The entry exists, so the model chooses the offline copy, and the failure arises when its page
  // is prepared.
  cache_.prepareFails = true;
  open();
  runUntil([&] { return model_->playerError().has_value(); });
  EXPECT_EQ(model_->playerError(), L10n::t("播放器暂时未就绪，请稍后重试。"));
  EXPECT_FALSE(model_->playerLoading());
}

// History and autoplay ----------------------------------------------------------------------

TEST_F(DetailModel, HistoryIsWrittenOnceWithTheMetadataTitle) {
  holdMetadata_ = true;
  open();
  send(R"("playing")");
  EXPECT_EQ(historyWrites_, 0) << "no entry before any metadata is known";
  holdMetadata_ = false;
  runUntil([&] { return model_->hasFullMetadata(); });
  ASSERT_EQ(history_.entries().size(), 1u);
  EXPECT_EQ(history_.entries()[0].title, "Title of " + kId);
  send(R"("playing")");
  model_->didReceiveMetadata(videoWith(kId));
  EXPECT_EQ(historyWrites_, 1);
}

TEST_F(DetailModel, AutoplayOffWaitsForTheSwitchThenTakesTheFirstValidRecommendation) {
  defaults_.set(Platform::Settings::videoAutoplay.key, false);
  // The first entry is the video itself and the second has a ten-character id; both are passed
  // over, which leaves kNext as the first valid choice.
  answerMetadata_ = videoWith(kId, {kId, "short10chr", kNext, kOther});
  open();
  runUntil([&] { return model_->hasFullMetadata(); });
  EXPECT_FALSE(model_->autoplayEnabled());
  send(R"("playing")");
  send(R"("ended")");
  EXPECT_TRUE(model_->playbackEnded());
  EXPECT_TRUE(navigated_.empty());
  // The video has already ended, so turning the switch on must navigate within this call; no loop
  // turn follows before the check.
  model_->setAutoplayEnabled(true);
  EXPECT_EQ(defaults_.boolean(Platform::Settings::videoAutoplay.key), true);
  EXPECT_EQ(navigated_, std::vector<std::string>{"http://127.0.0.1:38473/watch?v=" + kNext});
  send(R"("ended")");
  EXPECT_EQ(navigated_.size(), 1u) << "autoplay runs once per ending";
  send(R"("playing")");
  EXPECT_FALSE(model_->playbackEnded());
}

// The ending is remembered while the recommendations are unknown, and their arrival starts the
// autoplay. The hold keeps the metadata away until both reports are in.
TEST_F(DetailModel, RecommendationsArrivingAfterTheEndAutoplay) {
  holdMetadata_ = true;
  answerMetadata_ = videoWith(kId, {kNext});
  open();
  send(R"("playing")");
  send(R"("ended")");
  EXPECT_TRUE(navigated_.empty());
  holdMetadata_ = false;
  runUntil([&] { return !navigated_.empty(); });
  EXPECT_EQ(navigated_[0], "http://127.0.0.1:38473/watch?v=" + kNext);
}

TEST_F(DetailModel, NoValidRecommendationMeansNoAutoplay) {
  // A null list stands for recommendations not known yet; it gives the same result as a list
  // without a usable entry.
  EXPECT_EQ(nextAutoplayURL(kId, nullptr), std::nullopt);
  std::vector<RecommendedVideo> list{{kId, "", {}, {}, {}}, {"short10chr", "", {}, {}, {}}};
  EXPECT_EQ(nextAutoplayURL(kId, &list), std::nullopt);
}

TEST_F(DetailModel, NextRecommendationIsPrefetchedOnceWithinTheLastNinetySeconds) {
  answerMetadata_ = videoWith(kId, {kNext});
  open();
  runUntil([&] { return model_->hasFullMetadata(); });
  send(R"("playing")");
  sample(9.5, 100);
  settle();
  EXPECT_TRUE(prefetched_.empty()) << "90.5 s remain";
  // At 20 of 100 seconds 80 remain. Two samples were sent inside the window, yet one request is
  // expected.
  sample(10, 100);
  sample(20, 100);
  settle();
  EXPECT_EQ(prefetched_, std::vector<std::string>{kNext});
  EXPECT_EQ(model_->lastRemainingSeconds(), 80);
  model_->reloadPlayer(false);
  send(R"("playing")");
  sample(50, 100);
  settle();
  EXPECT_EQ(prefetched_.size(), 1u) << "the prefetcher keeps the record; the model asked again in the new load";
}

// Comments ------------------------------------------------------------------------------------

TEST_F(DetailModel, CommentsPageOnDroppingRepeatedIdsAndKeepTheTokenOnFailure) {
  // The second page is set aside again below: clearing the queue first makes the request for
  // "next1" fail, then the same page is supplied for the retry.
  commentPages_ = {commentPage({"a", "b"}, "next1"), commentPage({"b", "c", "c"}, std::nullopt)};
  open();
  model_->loadComments();
  model_->loadComments();
  runUntil([&] { return model_->commentsLoaded(); });
  EXPECT_EQ(commentRequests_, std::vector<std::string>{"first"}) << "a second call while loading does nothing";
  EXPECT_EQ(model_->continuation(), "next1");

  commentPages_.clear();
  // The failure must leave the two loaded comments and the token in place, or the retry would
  // start over from the first page.
  model_->loadComments();
  runUntil([&] { return !model_->commentsLoading(); });
  EXPECT_EQ(model_->commentsError(), L10n::t("评论暂时无法加载，请重试。"));
  EXPECT_EQ(model_->comments().size(), 2u);
  EXPECT_EQ(model_->continuation(), "next1");

  commentPages_ = {commentPage({"b", "c", "c"}, std::nullopt)};
  model_->loadComments();
  runUntil([&] { return !model_->commentsLoading(); });
  std::vector<std::string> ids;
  for (auto& c : model_->comments()) ids.push_back(c.commentId);
  // "b" was already on the first page and the second "c" repeats within its own page, so [a, b]
  // and [b, c, c] give a, b, c.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(model_->continuation(), std::nullopt);
  EXPECT_EQ(commentRequests_.back(), "next1");
  EXPECT_EQ(model_->commentsError(), std::nullopt);
}

TEST_F(DetailModel, RefreshDuringACommentsRequestDropsItsAnswer) {
  commentPages_ = {commentPage({"a"}, "t")};
  holdComments_ = true;
  open();
  model_->loadComments();
  // Lets the request reach its hold, so that the refresh meets it under way and not before it was
  // made.
  settle();
  model_->refreshPage();
  EXPECT_FALSE(model_->commentsLoading());
  // Releasing the hold gives the old request its chance to deliver. Neither its comment nor the
  // loaded state may reach the refreshed page.
  holdComments_ = false;
  settle();
  EXPECT_TRUE(model_->comments().empty());
  EXPECT_FALSE(model_->commentsLoaded());
}

// Offline cache ---------------------------------------------------------------------------

TEST_F(DetailModel, RemovingTheCopyBeingPlayedSwitchesToTheNetworkFirst) {
  cache_.entries[kId] = {kId, "Cached title", "Cached author", "UC1"};
  open();
  runUntil([&] { return page_ && !page_->loads.empty(); });
  // The page now loads the network address instead of the cached page, all within this call.
  model_->removeCache();
  EXPECT_FALSE(model_->isPlayingFromCache());
  EXPECT_EQ(page_->loads.back(), model_->route().embedURL.string());
  EXPECT_EQ(cache_.removed, std::vector<std::string>{kId});
  model_->removeCache();
  EXPECT_EQ(cache_.removed.size(), 1u) << "nothing to remove without an entry";
}

TEST_F(DetailModel, FailedRemovalShowsTheCacheError) {
  cache_.entries[kId] = {kId, "Cached title", "Cached author", "UC1"};
  cache_.removeFails = true;
  open();
  model_->removeCache();
  EXPECT_EQ(model_->cacheError(), L10n::t("无法删除这个视频的本地缓存。"));
}

// Stop ----------------------------------------------------------------------------------------

TEST_F(DetailModel, StopEndsEverythingAndLateResultsChangeNothing) {
  holdMetadata_ = true;
  holdComments_ = true;
  commentPages_ = {commentPage({"a"}, std::nullopt)};
  open();
  send(R"("playing")");
  model_->seekPlayback(30.0, true);
  model_->loadComments();
  settle();
  // Kept for the samples below, which imitate a page that goes on reporting under the generation
  // it was started with.
  std::int64_t generation = model_->playerLoadGeneration();
  model_->stop();
  EXPECT_FALSE(model_->active());
  // The page is still read here, so stopping detaches it without destroying it; the model keeps it
  // until it is destroyed itself.
  EXPECT_TRUE(page_->detached);
  EXPECT_TRUE(relayShut_);
  EXPECT_EQ(model_->pendingSeekRequest(), std::nullopt);
  EXPECT_NE(model_->playerLoadGeneration(), generation);
  holdMetadata_ = false;
  holdComments_ = false;
  settle();
  EXPECT_FALSE(model_->hasFullMetadata());
  EXPECT_TRUE(model_->comments().empty());
  sample(10, 100, true, generation);
  sample(11, 100, true, generation);
  EXPECT_TRUE(watchTime_.records().empty());
  send(R"("ended")");
  model_->setAutoplayEnabled(false);
  EXPECT_FALSE(model_->playbackEnded());
  // The call to switch autoplay off had no effect, since a stopped model takes no more changes.
  EXPECT_TRUE(model_->autoplayEnabled());
}

// Script bridge -------------------------------------------------------------------------------

TEST_F(DetailModel, BridgeAcceptsOnlyTheMainFrameOfThisVideosPlayerPage) {
  cache_.entries[kId] = {kId, "Cached title", "Cached author", "UC1"};
  open();
  std::string embed = model_->route().embedURL.string();
  // In turn: a frame that isn't the main one, the player page of another video, a page of the
  // right host that isn't a player, and a message with no address.
  model_->receivePlaybackMessage(R"("playing")", false, embed);
  model_->receivePlaybackMessage(R"("playing")", true, "http://127.0.0.1:38473/embed/" + kOther);
  model_->receivePlaybackMessage(R"("playing")", true, "http://127.0.0.1:38473/feed/popular");
  model_->receivePlaybackMessage(R"("playing")", true, std::nullopt);
  EXPECT_FALSE(model_->played());
  model_->receivePlaybackMessage(R"("playing")", true, FakeVideoCache::pageOf(kId));
  EXPECT_TRUE(model_->played()) << "the offline copy's player page of the same video";
}

// One message and the state expected after it; a message that must be ignored expects the initial
// values.
struct BridgeCase {
  std::string name;
  std::string message;
  double aspectRatio;
  bool theater;
};

// GoogleTest finds this by its name and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const BridgeCase& c, std::ostream* out) { *out << c.name; }

class BridgeMessages : public DetailModel, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(BridgeMessages, ChangeOnlyWhatTheirActionNames) {
  open();
  send(GetParam().message);
  EXPECT_DOUBLE_EQ(model_->playerAspectRatio(), GetParam().aspectRatio);
  EXPECT_EQ(model_->playerTheaterMode(), GetParam().theater);
  EXPECT_FALSE(model_->played());
  EXPECT_TRUE(page_->scripts.empty()) << "nothing is sent back to the page";
}

// The ratio of a player that has been told nothing, about 1.78; in the cases below it means the
// ratio did not change.
const double k169 = 16.0 / 9.0;

// The ratios 0.4 and 4 are taken while 0.3 and 5 are ignored, and a number sent as text is not
// converted. An action may come as a bare string or inside an object, but one that needs a value
// does nothing as a bare string. Names are compared with their case.
INSTANTIATE_TEST_SUITE_P(
    Actions, BridgeMessages,
    ::testing::Values(BridgeCase{"aspect_0_4", R"({"action":"aspectRatio","value":0.4})", 0.4, false},
                      BridgeCase{"aspect_4", R"({"action":"aspectRatio","value":4})", 4, false},
                      BridgeCase{"aspect_0_3_ignored", R"({"action":"aspectRatio","value":0.3})", k169, false},
                      BridgeCase{"aspect_5_ignored", R"({"action":"aspectRatio","value":5})", k169, false},
                      BridgeCase{"aspect_as_text_ignored", R"({"action":"aspectRatio","value":"1"})", k169, false},
                      BridgeCase{"aspect_string_body_ignored", R"("aspectRatio")", k169, false},
                      BridgeCase{"theater", R"("theater")", k169, true},
                      BridgeCase{"theater_in_object", R"({"action":"theater"})", k169, true},
                      BridgeCase{"standard", R"("standard")", k169, false},
                      BridgeCase{"watch_time_string_body", R"("watchTime")", k169, false},
                      BridgeCase{"unknown", R"("dance")", k169, false},
                      BridgeCase{"action_case_matters", R"("Theater")", k169, false}));

TEST_F(DetailModel, PictureInPictureRequestCarriesAValidStateOnly) {
  open();
  std::vector<WebPlaybackState> requests;
  model_->pictureInPictureRequested.connect([&](const WebPlaybackState& s) { requests.push_back(s); });
  // Volume 1.5 is refused here and rate 0.2 in the next message. A state with one value out of
  // range is dropped whole, not clamped; the third message, with 0.5 and 2, gets through
  // unchanged.
  send(
      R"({"action":"pictureInPicture","state":{"currentTime":5,"shouldPlay":true,"muted":false,"volume":1.5,"playbackRate":1}})");
  send(
      R"({"action":"pictureInPicture","state":{"currentTime":5,"shouldPlay":true,"muted":false,"volume":1,"playbackRate":0.2}})");
  EXPECT_TRUE(requests.empty());
  send(
      R"({"action":"pictureInPicture","state":{"currentTime":5,"shouldPlay":true,"muted":false,"volume":0.5,"playbackRate":2}})");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (WebPlaybackState{5, true, false, 0.5, 2}));
}

// Player loading and failures -----------------------------------------------------------------

TEST_F(DetailModel, LoadThatFailsThreeTimesEndsInTheErrorAfterWaitsOfOneAndTwoSeconds) {
  open();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_EQ(page_->loads.size(), static_cast<std::size_t>(attempt));
    // A page that loads but reports no media counts as a failed attempt. After the first two the
    // clock has to run for the next load to start; after the third the error is already there.
    finishLoad(R"({"hasMedia":false,"playerData":null})");
    if (attempt < 3) runUntil([&] { return page_->loads.size() == static_cast<std::size_t>(attempt) + 1; });
  }
  EXPECT_EQ(model_->playerError(), L10n::t("播放器暂时未就绪，请稍后重试。"));
  EXPECT_FALSE(model_->playerLoading());
  std::vector<std::chrono::milliseconds> retryWaits;
  for (auto wait : clock_.sleeps) {
    // Keeps the first wait and every later one that isn't one second, so further one-second sleeps
    // don't matter: 1, 1, 2 becomes 1, 2.
    if (wait != std::chrono::seconds(1) || retryWaits.empty()) retryWaits.push_back(wait);
  }
  EXPECT_EQ(retryWaits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
  EXPECT_GE(relayCancels_, 3) << "every load cancels the relay's transfers";

  model_->reloadPlayer(false);
  EXPECT_EQ(page_->loads.size(), 4u) << "the retry button starts again";
  EXPECT_TRUE(model_->playerLoading());
  EXPECT_EQ(model_->playerError(), std::nullopt);
}

TEST_F(DetailModel, PlayerLoadStillUnderWayAfterSixtySecondsIsStoppedAndRetried) {
  open();
  settle();
  ASSERT_EQ(page_->loads.size(), 1u);
  // The start's own limit, then the page load's.
  EXPECT_EQ(clock_.limits,
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(90), std::chrono::seconds(60)}));
  // Stops just short of the limit, so the next 0.1 s shows that it falls at sixty seconds and not
  // earlier.
  clock_.advance(59.9);
  settle();
  EXPECT_EQ(page_->stops, 0);
  EXPECT_TRUE(model_->playerLoading());
  clock_.advance(0.1);
  settle();
  EXPECT_EQ(page_->stops, 1);
  EXPECT_EQ(model_->playerError(), std::nullopt) << "a failed load is retried";
  // Moves the clock through the wait before the retry, which a settle() would leave standing.
  runUntil([&] { return page_->loads.size() == 2; });
  ASSERT_EQ(page_->loads.size(), 2u);
  // The retry ends in time and plays: its limit ends with it.
  finishLoad();
  send(R"("playing")");
  // Longer than both limits, so one left running from either load would raise the stop count.
  clock_.advance(120);
  settle();
  EXPECT_EQ(page_->stops, 1);
  EXPECT_FALSE(model_->playerLoading());
  EXPECT_EQ(model_->playerError(), std::nullopt);
}

// A page that loaded but whose probe never answers (or a wait that never ends) would keep the
// player loading: 90 seconds after the load began the retry panel shows instead; its retry
// starts a load with a limit of its own, and a player that plays in time is left alone.
TEST_F(DetailModel, PlayerStillStartingAfterNinetySecondsShowsTheRetry) {
  open();
  settle();
  ASSERT_EQ(page_->loads.size(), 1u);
  model_->didCommit(page_->lastNavigation);
  model_->didFinish(page_->lastNavigation);
  settle();
  ASSERT_FALSE(page_->pending.empty()) << "the probe waits for its answer";
  // This passes sixty seconds as well. The page-load limit has no effect there, because the page
  // has already finished; only the start's limit is left.
  clock_.advance(89.9);
  settle();
  EXPECT_TRUE(model_->playerLoading());
  EXPECT_EQ(model_->playerError(), std::nullopt);
  clock_.advance(0.1);
  settle();
  EXPECT_FALSE(model_->playerLoading());
  EXPECT_EQ(model_->playerError(), L10n::t("播放器暂时未就绪，请稍后重试。"));
  EXPECT_EQ(page_->stops, 1);
  // The probe's late answer changes nothing.
  page_->answerScripts([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  settle();
  EXPECT_EQ(model_->playerError(), L10n::t("播放器暂时未就绪，请稍后重试。"));

  model_->reloadPlayer(false);
  settle();
  EXPECT_TRUE(model_->playerLoading());
  EXPECT_EQ(model_->playerError(), std::nullopt);
  send(R"("playing")");
  settle();
  // The playing report has ended the new load's limit, so 120 more seconds bring neither a stop
  // nor an error.
  clock_.advance(120);
  settle();
  EXPECT_FALSE(model_->playerLoading());
  EXPECT_EQ(model_->playerError(), std::nullopt);
  EXPECT_EQ(page_->stops, 1);
}

// The page loaded and its probe found the media, but the media's host never answers: the
// player stops spinning at the start's limit and shows the retry.
TEST_F(DetailModel, PlayerWhoseMediaNeverArrivesShowsTheRetryAtTheStartLimit) {
  open();
  settle();
  finishLoad();
  settle();
  ASSERT_FALSE(model_->playerLoading()) << "the page is ready";
  // Being ready doesn't end the start's limit. It runs on from the beginning of the load, since no
  // playing report has come.
  clock_.advance(89.9);
  settle();
  EXPECT_EQ(model_->playerError(), std::nullopt);
  clock_.advance(0.1);
  settle();
  EXPECT_EQ(model_->playerError(), L10n::t("播放器暂时未就绪，请稍后重试。"));
  EXPECT_FALSE(model_->playerLoading());
  EXPECT_EQ(page_->stops, 1);
}

TEST_F(DetailModel, PlayerThatAlreadyPlaysIsNotStoppedAtTheLimit) {
  open();
  settle();
  send(R"("playing")");
  // Past the sixty-second page limit although the page never reported that it finished: the
  // playing report alone is enough to keep the load.
  clock_.advance(61);
  settle();
  EXPECT_EQ(page_->stops, 0);
  EXPECT_EQ(page_->loads.size(), 1u);
  EXPECT_EQ(model_->playerError(), std::nullopt);
}

TEST_F(DetailModel, ThreeLoadsStoppedAtTheirLimitEndInTheConnectionError) {
  open();
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    settle();
    ASSERT_EQ(page_->loads.size(), attempt);
    // The second load runs past ninety seconds counted from the first, yet it too is stopped at
    // its own sixty and retried. This relies on each load having a start limit of its own.
    clock_.advance(60);
    settle();
    EXPECT_EQ(page_->stops, static_cast<int>(attempt));
    if (attempt < 3) runUntil([&] { return page_->loads.size() == attempt + 1; });
  }
  EXPECT_EQ(model_->playerError(), L10n::t("播放器连接失败，请重试。"));
  EXPECT_FALSE(model_->playerLoading());
  // A failed load, a reload and a stopped model leave no limit behind.
  model_->didFail(page_->lastNavigation, false);
  model_->reloadPlayer(false);
  settle();
  model_->stop();
  // Long enough for any limit of the reload to come due, so the stop count staying at 3 shows that
  // stopping the model ended them.
  clock_.advance(120);
  settle();
  EXPECT_EQ(page_->stops, 3);
}

TEST_F(DetailModel, ProbeFindingMediaMakesThePlayerReadyAndTakesThePagePreview) {
  holdMetadata_ = true;
  open();
  // playerData is JSON text inside a JSON string, hence the escaped quotes. The unknown "extra"
  // field must not spoil the preview.
  finishLoad(R"({"hasMedia":true,"playerData":"{\"videoId\":\")" + kId +
             R"(\",\"title\":\"Preview\",\"viewCount\":7,\"extra\":[1]}"})");
  EXPECT_FALSE(model_->playerLoading());
  ASSERT_TRUE(model_->metadata());
  EXPECT_EQ(model_->metadata()->title, "Preview");
  EXPECT_EQ(model_->metadata()->viewCount, 7);
  EXPECT_FALSE(model_->hasFullMetadata());
  // The page is given the current generation, which its watch-time samples carry back so that the
  // model can tell them from those of an earlier load.
  EXPECT_TRUE(page_->evaluated(PlayerScripts::startWatchTime(model_->playerLoadGeneration())));
  EXPECT_TRUE(page_->evaluated(PlayerScripts::setTheaterMode(false)));
}

TEST_F(DetailModel, PreviewOfAnotherVideoOrWithoutTitleIsIgnored) {
  holdMetadata_ = true;
  open();
  model_->applyEmbeddedPlayerPreview(R"({"videoId":")" + kOther + R"(","title":"Other"})");
  model_->applyEmbeddedPlayerPreview(R"({"videoId":")" + kId + R"(","title":""})");
  // A view count sent as text makes the whole preview invalid; the title alone isn't taken over.
  model_->applyEmbeddedPlayerPreview(R"({"videoId":")" + kId + R"(","title":"T","viewCount":"7"})");
  model_->applyEmbeddedPlayerPreview("not json");
  EXPECT_FALSE(model_->metadata());
}

TEST_F(DetailModel, MediaErrorsCountOnlyBeforePlaybackAndOnlyForNetworkOrSourceFailures) {
  open();
  // Code 3 is neither a network nor a source failure, so the load simply goes on and no retry wait
  // begins.
  send(R"({"action":"mediaError","code":3})");
  EXPECT_EQ(clock_.waiting(), 0);
  EXPECT_TRUE(model_->playerLoading());
  send(R"("playing")");
  send(R"({"action":"mediaError","code":2})");
  settle();
  EXPECT_EQ(page_->loads.size(), 1u) << "code 2 after playing is ignored";
  model_->reloadPlayer(false);
  send(R"({"action":"mediaError","code":4})");
  // The three loads are the first one, the explicit reload, and the retry after code 4. The reload
  // also forgets that the earlier load had played, or the error would be ignored as above.
  runUntil([&] { return page_->loads.size() == 3; });
  EXPECT_EQ(page_->loads.size(), 3u) << "a source failure retries the load";
}

TEST_F(DetailModel, RegionRestrictedStreamFailsAtOnceWithItsRegion) {
  open();
  // The region has to be known before the media error arrives. It turns a code 2 that would
  // otherwise be retried into a final error with the region put in place of {value}.
  model_->geoRestrictedForbidden("DE");
  send(R"({"action":"mediaError","code":2})");
  EXPECT_FALSE(model_->playerLoading());
  ASSERT_TRUE(model_->playerError());
  EXPECT_NE(model_->playerError()->find("DE"), std::string::npos);
  EXPECT_EQ(model_->playerError()->find("{value}"), std::string::npos);
  send(R"("playing")");
  EXPECT_EQ(model_->playerError(), std::nullopt) << "a playing report clears even a shown error";
}

TEST_F(DetailModel, WarmingCompanionDelaysTheLoadAndShowsTheConnectionText) {
  companionWarming_ = true;
  companionBecomesReady_ = false;
  open();
  EXPECT_EQ(model_->playerLoadingMessage(), L10n::t("正在建立视频播放连接，若长时间未就绪请检查网络"));
  // Whether the page is created before or after the wait is left open; what matters is that
  // nothing is loaded into it yet.
  EXPECT_TRUE(page_ == nullptr || page_->loads.empty());
  // The wait takes fifteen virtual seconds, thirty steps of runUntil(), and ends with a refusal.
  // The loading text then becomes the error text.
  runUntil([&] { return model_->playerError().has_value(); });
  EXPECT_EQ(model_->playerError(), L10n::t("正在建立视频播放连接，若长时间未就绪请检查网络"));
  EXPECT_EQ(clock_.sleeps.back(), std::chrono::seconds(15));
}

TEST_F(DetailModel, PlayerLinksToOtherVideosOpenAsPagesAndForeignHostsAreRefused) {
  open();
  EXPECT_TRUE(model_->decidePolicy(model_->route().embedURL.string(), true));
  EXPECT_TRUE(model_->decidePolicy("about:blank", true));
  // False means the player itself must not follow the link; the model opens it as a page through
  // navigate instead.
  EXPECT_FALSE(model_->decidePolicy("http://127.0.0.1:38473/watch?v=" + kOther, true));
  EXPECT_EQ(navigated_, std::vector<std::string>{"http://127.0.0.1:38473/watch?v=" + kOther});
  EXPECT_FALSE(model_->decidePolicy("https://example.org/", true));
  // The path is right, but without the port the address belongs to another server, so it is
  // refused and not opened as a page either.
  EXPECT_FALSE(model_->decidePolicy("http://127.0.0.1/embed/" + kId, false));
  EXPECT_TRUE(model_->decidePolicy("http://127.0.0.1:38473/videoplayback?x=1", false));
  EXPECT_EQ(navigated_.size(), 1u);
}

// Watch time ------------------------------------------------------------------------------

TEST_F(DetailModel, WatchTimeCreditsContinuousPlaybackOfTheCurrentLoadOnly) {
  open();
  sample(10, 100);
  EXPECT_TRUE(watchTime_.records().empty()) << "nothing counts before the page reports playing";
  send(R"("playing")");
  // The first sample after the playing report sets the starting point and credits nothing.
  sample(10, 100);
  clock_.advance(3);
  // The position moved 3.2 s while the clock moved 3, and the credit is the 3 seconds that really
  // passed.
  sample(13.2, 100);
  ASSERT_EQ(watchTime_.records().size(), 1u);
  EXPECT_DOUBLE_EQ(watchTime_.records()[0].seconds, 3);
  clock_.advance(3);
  // A sample from the previous generation is left out even though its position and timing would
  // fit.
  sample(16.2, 100, true, model_->playerLoadGeneration() - 1);
  clock_.advance(6);
  sample(22.2, 100);
  EXPECT_DOUBLE_EQ(watchTime_.records()[0].seconds, 3) << "old generation and a 6 s gap credit nothing";
}

// Display modes and seeking -----------------------------------------------------------------

TEST_F(DetailModel, CyclingGoesStandardTheaterFullScreenAndBack) {
  open();
  model_->cycleDisplayMode();
  EXPECT_TRUE(model_->playerTheaterMode());
  EXPECT_FALSE(model_->playerFullScreen());
  model_->cycleDisplayMode();
  EXPECT_TRUE(model_->playerTheaterMode());
  EXPECT_TRUE(model_->playerFullScreen());
  EXPECT_TRUE(page_->fullScreen);
  page_->scripts.clear();
  // Taken before the last step so that the two layouts it causes can be counted on their own.
  int layouts = page_->layouts;
  model_->cycleDisplayMode();
  EXPECT_FALSE(model_->playerTheaterMode());
  EXPECT_FALSE(model_->playerFullScreen());
  EXPECT_FALSE(page_->fullScreen);
  // The order is part of the check: the page is told to leave full screen before it is told to
  // leave theater mode.
  EXPECT_EQ(page_->scripts, (std::vector<std::string>{PlayerScripts::setPlayerFullScreen(false),
                                                      PlayerScripts::setTheaterMode(false)}));
  settle();
  EXPECT_EQ(page_->layouts, layouts + 2) << "laid out at once and on the next turn";
}

TEST_F(DetailModel, FullScreenByOtherMeansIsLeftByCycling) {
  open();
  // Set behind the model's back, as when the window is switched by other means. Cycling must go by
  // the page's real state; by its own record the model would enter theater mode.
  page_->fullScreen = true;
  model_->cycleDisplayMode();
  EXPECT_FALSE(page_->fullScreen);
  EXPECT_FALSE(model_->playerTheaterMode());
}

TEST_F(DetailModel, RefusedFullScreenChangesNothing) {
  open();
  page_->screenAvailable = false;
  model_->enterTheaterMode();
  // Drops the script sent for theater mode, so the check below sees just what the refused step
  // sends.
  page_->scripts.clear();
  model_->cycleDisplayMode();
  EXPECT_FALSE(model_->playerFullScreen());
  EXPECT_TRUE(page_->scripts.empty());
}

TEST_F(DetailModel, TheaterCallsTellThePageOnlyOnAChange) {
  open();
  model_->enterTheaterMode();
  model_->enterTheaterMode();
  EXPECT_EQ(page_->scripts, std::vector<std::string>{PlayerScripts::setTheaterMode(true)});
  model_->toggleTheaterMode();
  model_->toggleTheaterMode();
  // One script from entering and one from each of the two toggles; the second enter call sent
  // none.
  EXPECT_EQ(page_->scripts.size(), 3u);
  send(R"("standard")");
  EXPECT_FALSE(model_->playerTheaterMode());
}

TEST_F(DetailModel, PendingSeekWaitsForThePageToConfirmIt) {
  open();
  // Negative and infinite targets are dropped before they reach the page or become a pending
  // request.
  model_->seekPlayback(-1.0, true);
  model_->seekPlayback(std::numeric_limits<double>::infinity(), true);
  EXPECT_TRUE(page_->scripts.empty());
  model_->seekPlayback(75.0, true);
  ASSERT_EQ(model_->pendingSeekRequest(), std::make_pair(75.0, true));
  page_->answerScripts([](const std::string&) { return "false"; });
  EXPECT_TRUE(model_->pendingSeekRequest()) << "a page that is not ready keeps the request";
  page_->scripts.clear();
  // A finished load sends the pending seek again. The page answers "true" this time, and that
  // clears the request.
  model_->didFinish(page_->lastNavigation);
  EXPECT_TRUE(page_->evaluated(PlayerScripts::pendingSeek(75.0, true))) << "the load applies the pending seek";
  page_->answerScripts([](const std::string& script) -> std::optional<std::string> {
    return script == PlayerScripts::kProbe ? R"({"hasMedia":true})" : "true";
  });
  EXPECT_EQ(model_->pendingSeekRequest(), std::nullopt);
  // The integer overload moves by an offset, so a negative value is allowed here, unlike the
  // absolute position above.
  model_->seekPlayback(std::int64_t{-10});
  EXPECT_EQ(page_->scripts.back(), "window.tessarySeekBy?.(-10)");
}

TEST_F(DetailModel, LanguageUpdateSendsTheStoredLanguagesCode) {
  open();
  // A stored value that names no known language falls back to zh-Hans, and the page is still told.
  defaults_.set(Platform::Settings::appLanguage.key, "french");
  model_->updateLanguage();
  defaults_.set(Platform::Settings::appLanguage.key, "korean");
  model_->updateLanguage();
  EXPECT_EQ(page_->scripts,
            (std::vector<std::string>{"window.tessarySetLanguage?.('zh-Hans')", "window.tessarySetLanguage?.('ko')"}));
}

}  // namespace
