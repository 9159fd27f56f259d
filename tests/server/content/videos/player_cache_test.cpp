/*
 * Drives fetch_player_cached against a fake companion and a clock the tests set, and tells a
 * reused answer from a fetched one by the companion's request count. That count runs on through
 * the shared world, so tests compare it with a value taken at their start. Simultaneous callers
 * are spawned as tasks on the loop; each writes its outcome into a Call and wakes the waiting
 * coroutine through one event. Some tests also read or fill the kept entries directly, to set ages
 * or see what was stored.
 */
#include "server/content/videos/player_cache.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/content/videos/video_memory.hpp"
#include "tests/server/content/videos/platform_world.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace Parser = Pavona::Videos::Parser;
namespace Core = Pavona::Core;
using Core::Task;
using namespace std::chrono;

// Ages are measured from this instant, to which the fixture sets the clock: an entry stored at
// kStart - seconds(61) is 61 seconds old when a test begins.
const Pavona::Time kStart = sys_days(2026y / February / 1) + hours(9);

// The two playable ids are repeated as videoId inside the answers set up below, so an id and its
// answer must change together.
const std::string kLoginRequired = "loginreq001";
const std::string kPlayable = "playable001";
const std::string kWrittenOffLoop = "offloop0001";

// One call of fetch_player_cached, run beside others.
struct Call {
  bool done = false;
  // Stays empty both when the fetch returns nothing and when it throws; error tells the two apart.
  std::optional<boost::json::object> answer;
  std::string error;
};

// The id, the call and the event are taken by value, so the coroutine keeps them alive even if
// concurrently has already left on its deadline. answers is only a reference and has to outlive
// the task.
Task<void> call_into(Parser::PlayerAnswers& answers, std::string video_id, std::shared_ptr<Call> call,
                     std::shared_ptr<Core::Event> finished) {
  // A failure is turned into text here so that the lines after the handler still run; otherwise
  // the waiting side would sit until its deadline.
  try {
    call->answer = co_await Parser::fetch_player_cached(answers, video_id);
  } catch (const std::exception& e) {
    call->error = e.what();
  }
  // Set before the notification, because a woken waiter looks at done again and would go back to
  // waiting if it were still false.
  call->done = true;
  finished->notify_all();
}

// Starts the calls in order on the loop and waits for all of them.
Task<void> concurrently(Parser::PlayerAnswers& answers, std::vector<std::shared_ptr<Call>> calls,
                        std::string video_id) {
  auto finished = std::make_shared<Core::Event>();
  for (const auto& call : calls) Core::spawn(call_into(answers, video_id, call, finished), "player call");
  // One deadline covers all the calls together, so the whole wait is limited to 30 seconds and not
  // 30 seconds for each call.
  const Core::Deadline deadline = Core::after(seconds(30));
  for (const auto& call : calls) {
    // The event is shared, so the end of a later call can wake the wait for an earlier one; done
    // is therefore checked again after each wake-up. Calls that have already ended are passed over
    // without waiting.
    while (!call->done) {
      const bool woken = co_await finished->wait(deadline);
      if (!woken) throw Core::TimeoutError("player calls did not finish");
    }
  }
}

// The world is built once for the suite, while the constructor runs before each test and puts back
// the fake companion and the clock, both of which tests change.
class PlayerCache : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cases = std::make_unique<VideosTest::CaseFolder>();
    cases->add_player(kLoginRequired, R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in"}})");
    cases->add_player(kPlayable, R"({"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"playable001"}})");
    cases->add_player(kWrittenOffLoop,
                      R"({"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"offloop0001"}})");
    const std::filesystem::path folder = cases->root();
    world = std::make_unique<VideosTest::PlatformWorld>(&folder);
  }
  // The world goes first, since it was built on the folder.
  static void TearDownTestSuite() {
    world.reset();
    cases.reset();
  }

  PlayerCache() {
    world->use_fake_companion();
    world->set_now(kStart);
  }

  // The player answers of the world's video memory.
  static Parser::PlayerAnswers& answers() { return world->memory().players; }
  static std::optional<boost::json::object> fetch(std::string_view video_id) {
    return TestSupport::run([&]() { return Parser::fetch_player_cached(answers(), std::string(video_id)); });
  }

  static std::unique_ptr<VideosTest::CaseFolder> cases;
  static std::unique_ptr<VideosTest::PlatformWorld> world;
};

std::unique_ptr<VideosTest::CaseFolder> PlayerCache::cases;
std::unique_ptr<VideosTest::PlatformWorld> PlayerCache::world;

// What the cache holds for the video when the simultaneous callers come, and how many
// companion requests they make together.
struct HeldEntry {
  std::string name;
  // How long before kStart the entry was stored.
  std::optional<seconds> age;  // nothing: no entry
  std::size_t want_requests;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// bytes.
void PrintTo(const HeldEntry& held, std::ostream* out) { *out << held.name; }

// PlayerCache already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlayerCacheCallers : public PlayerCache, public testing::WithParamInterface<HeldEntry> {};

TEST_P(PlayerCacheCallers, ShareOneCompanionRequestAndOwnTheirDocuments) {
  if (GetParam().age) {
    answers().kept[kPlayable] = {
        kStart - *GetParam().age,
        std::make_shared<const std::string>(
            R"({"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"playable001"}})")};
  }
  const std::size_t before = world->companion_requests();
  std::vector<std::shared_ptr<Call>> calls = {std::make_shared<Call>(), std::make_shared<Call>(),
                                              std::make_shared<Call>()};
  TestSupport::run([&]() { return concurrently(answers(), calls, kPlayable); });
  EXPECT_EQ(world->companion_requests(), before + GetParam().want_requests);
  for (const auto& call : calls) {
    ASSERT_TRUE(call->answer) << call->error;
    EXPECT_EQ(*call->answer, *calls[0]->answer);
  }
  (*calls[0]->answer)["changed"] = true;
  // The first caller's document was just altered. Neither the second caller's document nor the
  // kept entry may show it, so the callers must not share one object.
  EXPECT_FALSE(calls[1]->answer->contains("changed"));
  EXPECT_FALSE(fetch(kPlayable)->contains("changed"));
  EXPECT_TRUE(answers().in_flight.empty());
  // The extra fetch above costs no request: the clock still stands at kStart, so the entry is
  // either just stored or 59 seconds old.
  EXPECT_EQ(world->companion_requests(), before + GetParam().want_requests);
}

// Three callers together make one request, not three, when the entry is absent or 61 seconds old,
// and none when it is 59 seconds old.
INSTANTIATE_TEST_SUITE_P(Entries, PlayerCacheCallers,
                         testing::Values(HeldEntry{"NoEntry", std::nullopt, 1},
                                         HeldEntry{"ExpiredEntry", seconds(61), 1},
                                         HeldEntry{"FreshEntry", seconds(59), 0}),
                         [](const testing::TestParamInfo<HeldEntry>& info) { return info.param.name; });

TEST_F(PlayerCache, AGoodAnswerIsReusedForSixtySeconds) {
  const std::size_t before = world->companion_requests();
  ASSERT_TRUE(fetch(kPlayable));
  world->set_now(kStart + seconds(59));
  ASSERT_TRUE(fetch(kPlayable));
  // The limit is inclusive: at exactly 60 seconds the answer is still reused, and at 61 a second
  // request is made.
  world->set_now(kStart + seconds(60));
  ASSERT_TRUE(fetch(kPlayable));
  EXPECT_EQ(world->companion_requests(), before + 1);
  world->set_now(kStart + seconds(61));
  ASSERT_TRUE(fetch(kPlayable));
  EXPECT_EQ(world->companion_requests(), before + 2);
  // The new fetch replaces the stored time, so the next sixty seconds count from it and not from
  // the first fetch.
  EXPECT_EQ(answers().kept.at(kPlayable).stored, kStart + seconds(61));
}

// A fresh answer's text is written on the blocking pool: with the pool held the fetch waits for
// it while the loop goes on, and once the pool is let go it gives the answer and keeps its text.
TEST_F(PlayerCache, AFreshAnswerIsWrittenOnTheBlockingPool) {
  // A first fetch opens the companion's connection, whose set-up also uses the pool.
  ASSERT_TRUE(fetch(kLoginRequired));
  const std::function<Task<std::optional<boost::json::object>>()> fetching = [] {
    return Parser::fetch_player_cached(answers(), kWrittenOffLoop);
  };
  const auto [run, answer] = TestSupport::run_held(fetching);
  EXPECT_TRUE(run.reached_pool);
  EXPECT_FALSE(run.ended_while_held) << "the answer was written while the blocking pool was held";
  ASSERT_TRUE(run.ended);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->at("videoDetails").at("videoId").as_string(), kWrittenOffLoop);
  // The entry is kept as text, so it is parsed before comparing; spacing and member order do not
  // matter then.
  EXPECT_EQ(Json::parse(*answers().kept.at(kWrittenOffLoop).text), boost::json::value(*answer));
}

TEST_F(PlayerCache, ARefusedAnswerIsReturnedButNotKept) {
  const std::size_t before = world->companion_requests();
  // The second round shows that the refusal was not reused: two fetches at the same instant make
  // two requests.
  for (int i = 0; i < 2; ++i) {
    std::optional<boost::json::object> answer = fetch(kLoginRequired);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("playabilityStatus").at("status"), "LOGIN_REQUIRED");
  }
  EXPECT_EQ(world->companion_requests(), before + 2);
  EXPECT_FALSE(answers().kept.contains(kLoginRequired));
}

// A missing companion gives an empty result, not an exception, and leaves nothing in the cache.
TEST_F(PlayerCache, WithoutACompanionThereIsNoAnswer) {
  world->use_no_companion();
  const std::size_t before = world->companion_requests();
  EXPECT_FALSE(fetch(kPlayable));
  EXPECT_TRUE(answers().kept.empty());
  EXPECT_EQ(world->companion_requests(), before);
}

TEST_F(PlayerCache, AFailedFetchRaisesForItsCallerAndGivesItsWaitersNothing) {
  VideosTest::RefusingPort refusing;
  world->use_companion_at("http://127.0.0.1:" + std::to_string(refusing.port()) + "/companion");
  std::vector<std::shared_ptr<Call>> calls = {std::make_shared<Call>(), std::make_shared<Call>()};
  // The calls are spawned in order, so the first makes the request and gets the exception, while
  // the second finds it in flight and ends with neither answer nor error.
  TestSupport::run([&]() { return concurrently(answers(), calls, kPlayable); });
  EXPECT_TRUE(
      calls[0]->error.starts_with("The video platform could not be reached: Error while communicating with "
                                  "Pavona companion: "))
      << calls[0]->error;
  EXPECT_EQ(calls[1]->error, "");
  EXPECT_FALSE(calls[1]->answer);
  // The failed request must leave the in-flight table, and the fetch below shows that the failure
  // is not remembered for the video.
  EXPECT_TRUE(answers().in_flight.empty());

  world->use_fake_companion();
  EXPECT_TRUE(fetch(kPlayable));
}

TEST_F(PlayerCache, PruningDropsOnlyStaleEntriesOnceTheCacheIsFull) {
  auto& cache = answers().kept;
  const auto fill = [&](int stale) {
    cache.clear();
    for (int i = 0; i < 65; ++i) {
      const Pavona::Time stored = i < stale ? kStart - seconds(61) : kStart - seconds(10);
      cache["cached" + std::to_string(i)] = {
          stored, std::make_shared<const std::string>(R"({"playabilityStatus":{"status":"OK"}})")};
    }
  };
  // Entries cached0 to cached9 are 61 seconds old and the other 55 are 10 seconds old. The fetched
  // cached64 is fresh, so it adds no entry, yet the fetch still drops the ten stale ones.
  fill(10);
  ASSERT_TRUE(fetch("cached64"));
  EXPECT_EQ(cache.size(), 55u);
  // With all 65 entries fresh nothing is dropped, so the limit that starts the pruning does not
  // cap the size.
  fill(0);
  ASSERT_TRUE(fetch("cached64"));
  EXPECT_EQ(cache.size(), 65u);
}

}  // namespace
