/*
 * Drives the channel refresh against a fake platform that replays recorded feeds, with a test
 * clock in place of real sleeping. A test stores rows whose ages fix the order of the pass, names
 * in `gone_` and `failing_` the channels the platform should refuse or fail, and lets `run_passes`
 * carry the job through a number of passes. It then compares the captured log lines, the spans the
 * clock was asked to sleep and the stored rows. The platform's answers and the test share those
 * two sets, guarded by a mutex.
 */
#include "server/content/jobs/refresh_channels_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/base/config/config.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "tests/server/content/jobs/job_fixture.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"

namespace {

using namespace std::chrono_literals;
using BackendTest::answer;
using BackendTest::Recorded;
using BackendTest::Reply;
using Pavona::PavonaChannel;
using Pavona::Core::Duration;
using Pavona::Core::Task;
using Pavona::Jobs::RefreshChannelsJob;
using TestSupport::TestClock;

// Must differ from every back-off span the tests expect, because a sleep of this length is taken
// for the pause between passes. Doubling from 2 minutes goes from 16 to 32, and halving from a day
// goes from 45 to 22.5, so neither meets 30.
constexpr Duration kInterval = 30min;

// The channel feeds of the recordings: one the platform served (a channel that exists) and
// one it refused (a channel that does not).
struct RecordedFeeds {
  std::optional<TestSupport::PlatformExchange> living;
  std::optional<TestSupport::PlatformExchange> gone;
  std::string living_title;  // the text of the living feed's own <title>
};

std::string decode_entities(std::string text) {
  // "&amp;" has to stay last. Decoded first, "&amp;lt;" would become "&lt;" and then "<", although
  // the text it stands for is "&lt;".
  const std::pair<std::string, std::string> entities[] = {{"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
                                                          {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    // The search goes on behind the character just put in, so an ampersand that was decoded is not
    // read again as the start of another entity.
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, entity.size(), character);
  }
  return text;
}

const RecordedFeeds& recorded_feeds() {
  // The recordings are searched once per process, on first use, and the returned reference stays
  // valid for all tests that follow.
  static const RecordedFeeds feeds = [] {
    RecordedFeeds found;
    const TestSupport::PlatformFixtures fixtures;
    for (const std::string& name : fixtures.cases()) {
      for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
        if (exchange.request.path() != "/feeds/videos.xml") continue;
        const int status = exchange.response.status;
        // Keeps the first usable exchange of each kind. A 200 whose first title is missing or lies
        // inside an entry is passed over, and the search goes on with the next.
        if (status == 200 && !found.living) {
          // The feed's own title is the first one, before any entry.
          const std::string& body = exchange.response.body;
          const std::size_t open = body.find("<title>");
          const std::size_t entry = body.find("<entry>");
          if (open == std::string::npos || (entry != std::string::npos && entry < open)) continue;
          const std::size_t close = body.find("</title>", open);
          // 7 is the length of "<title>", so this cuts out what lies between the tags: "<title>A &
          // B</title>" gives "A & B". Entities are decoded because the tests compare the result
          // with the stored author.
          found.living_title = decode_entities(body.substr(open + 7, close - open - 7));
          found.living = exchange;
        } else if (status >= 400 && !found.gone) {
          found.gone = exchange;
        }
      }
    }
    return found;
  }();
  return feeds;
}

// Of the recorded headers only the content type is passed on; the body and status go out as
// recorded.
std::string with_headers(const TestSupport::PlatformResponse& response) {
  std::string extra;
  if (const auto type = response.header("content-type")) extra = "Content-Type: " + *type + "\r\n";
  return answer(response.body, extra, response.status);
}

class RefreshChannels : public JobsTest::JobFixture {
 protected:
  void SetUp() override {
    // Both recordings are needed, since `serve` and the tests dereference them without a further
    // check. The skip comes before the platform is started.
    if (!recorded_feeds().living || !recorded_feeds().gone)
      GTEST_SKIP() << "the recordings hold no served and no refused channel feed";
    start_platform([this](const Recorded& r) { return serve(r); });
  }

  // Feeds by channel id: the refused recording for `gone_`, a failure of the platform for
  // `failing_`, the served recording otherwise. The videos tab answers with no videos.
  Reply serve(const Recorded& r) {
    if (r.method != "GET") return Reply{answer("{}", "Content-Type: application/json\r\n")};
    // 11 is the length of "channel_id=". Everything behind it up to the end of the target is taken
    // as the id, so it has to be the last parameter.
    const std::string id = r.target.substr(r.target.find("channel_id=") + 11);
    // A test may change the sets between passes, as the one on the limit does, so both sides take
    // this lock. An id found in both sets is answered as gone.
    std::lock_guard lock(mutex_);
    if (gone_.contains(id)) return Reply{with_headers(recorded_feeds().gone->response)};
    if (failing_.contains(id)) return Reply{answer("", {}, 503)};
    return Reply{with_headers(recorded_feeds().living->response)};
  }

  // A channel row refreshed `age` ago.
  PavonaChannel add(std::string id, Duration age, bool deleted = false) {
    // The age decides the row's place in the pass, since the job takes the least recently updated
    // first.
    PavonaChannel row{std::move(id), "Stored name",
                      std::chrono::floor<std::chrono::seconds>(Pavona::current_time() - age), deleted, std::nullopt};
    insert_channel(row);
    return row;
  }

  // The workers of every spawned channel have logged their end.
  std::function<bool()> workers_done() {
    // Compares totals over all passes so far. With no channel spawned, both are 0 and the
    // condition holds at once, so it also suits an empty or failed pass.
    return [this] { return count_lines(" fiber : Done") == count_lines(" : Spawning fiber"); };
  }

  std::mutex mutex_;
  std::set<std::string> gone_;
  std::set<std::string> failing_;
};

TEST_F(RefreshChannels, APassRefreshesEveryRowAndMarksTheGoneOnes) {
  // Rounded down to the second, so that a refresh stored in whole seconds within this same second
  // still counts as not earlier.
  const auto before = std::chrono::floor<std::chrono::seconds>(Pavona::current_time());
  add("UCdeleted-before-but-back", 4h, true);
  add("UCgone", 3h);
  add("UCliving1", 2h);
  add("UCliving2", 1h);
  gone_ = {"UCgone"};

  TestClock clock(kInterval);
  // The first number is the highest count of workers, which `current_limit` reports below as 2.
  // Two workers may finish in either order, so the test pins the order of the spawn lines and not
  // of the end lines.
  RefreshChannelsJob job(platform_pool(), pool(), notices_, {2, kInterval, false}, clock);
  run_passes(job, clock, 1, workers_done());

  // Least recently updated first, rows marked deleted included.
  const std::vector<std::string> spawned = {"[debug] RefreshChannelsJob: UCdeleted-before-but-back : Spawning fiber",
                                            "[debug] RefreshChannelsJob: UCgone : Spawning fiber",
                                            "[debug] RefreshChannelsJob: UCliving1 : Spawning fiber",
                                            "[debug] RefreshChannelsJob: UCliving2 : Spawning fiber"};
  EXPECT_EQ(lines_with(" : Spawning fiber"), spawned);
  EXPECT_EQ(lines_with("Refreshing all channels"),
            std::vector<std::string>{"[debug] RefreshChannelsJob: Refreshing all channels"});
  EXPECT_EQ(lines_with("Done, sleeping"),
            std::vector<std::string>{"[debug] RefreshChannelsJob: Done, sleeping for 00:30:00"});
  EXPECT_EQ(lines_with("[error]"),
            std::vector<std::string>{"[error] RefreshChannelsJob: UCgone : Deleted or invalid channel"});

  // The first id was stored as deleted and is served by the platform, so its flag must be cleared
  // again along with the new name.
  for (const std::string id : {"UCdeleted-before-but-back", "UCliving1", "UCliving2"}) {
    const auto row = channel(id);
    ASSERT_TRUE(row) << id;
    EXPECT_EQ(row->author, recorded_feeds().living_title) << id;
    EXPECT_FALSE(row->deleted) << id;
    EXPECT_GE(row->updated, before) << id;
  }
  // The name survives, but `updated` moves on as for a living channel. Otherwise the gone channel
  // would stay the oldest row and lead every later pass.
  const auto gone = channel("UCgone");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->deleted);
  EXPECT_EQ(gone->author, "Stored name");
  EXPECT_GE(gone->updated, before);

  // A gone channel is no failure: no back-off, no lower limit.
  EXPECT_EQ(clock.sleeps(), std::vector<Duration>{kInterval});
  EXPECT_EQ(job.backoff(), 2min);
  EXPECT_EQ(job.current_limit(), 2);
}

TEST_F(RefreshChannels, AnEmptyTableLogsEachPassAndSleeps) {
  TestClock clock(kInterval);
  RefreshChannelsJob job(platform_pool(), pool(), notices_, {3, kInterval, false}, clock);
  run_passes(job, clock, 2);
  EXPECT_EQ(clock.sleeps(), std::vector<Duration>(2, kInterval));
  const std::vector<std::string> want = {
      "[debug] RefreshChannelsJob: Refreshing all channels", "[debug] RefreshChannelsJob: Done, sleeping for 00:30:00",
      "[debug] RefreshChannelsJob: Refreshing all channels", "[debug] RefreshChannelsJob: Done, sleeping for 00:30:00"};
  // Matches each line the job logged, so the comparison also shows that nothing was spawned and
  // nothing failed.
  EXPECT_EQ(lines_with("RefreshChannelsJob"), want);
  EXPECT_TRUE(platform().requests().empty());
}

// One run of a single pass: `failures` channels that fail, then `successes` that work, with the
// sleeps, log spans and stored back-off this should leave behind.
struct BackoffCase {
  std::string name;
  int failures;
  int successes;
  std::vector<Duration> backoff_sleeps;
  std::vector<std::string> backing_off;  // the spans of the "backing off for" lines
  std::vector<std::string> decreasing;   // the spans of the "decreasing backoff to" lines
  Duration final_backoff;
};

void PrintTo(const BackoffCase& c, std::ostream* out) { *out << c.name; }

// RefreshChannels is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefreshChannelsBackoff : public RefreshChannels, public ::testing::WithParamInterface<BackoffCase> {};

// One worker at a time: failing channels first (they are the oldest rows), then succeeding
// ones.
TEST_P(RefreshChannelsBackoff, FailuresDoubleAndSuccessesHalve) {
  const BackoffCase& c = GetParam();
  const int rows = c.failures + c.successes;
  for (int i = 0; i < rows; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "UC%02d", i);
    // Gives the failing rows the greatest ages. With 3 failures and 5 successes, UC00 is 8 hours
    // old and UC07 one hour, so UC00 to UC02 run first.
    add(id, std::chrono::hours(rows - i));
    if (i < c.failures) failing_.insert(id);
  }
  TestClock clock(kInterval);
  // A limit of one makes the rows run strictly after each other, which the expected sequences of
  // doubling and halving depend on.
  RefreshChannelsJob job(platform_pool(), pool(), notices_, {1, kInterval, false}, clock);
  run_passes(job, clock, 1, workers_done());

  // The last worker may still sleep its back-off when the pass already sleeps its interval.
  std::vector<Duration> backoff_sleeps;
  for (const Duration span : clock.sleeps())
    if (span != kInterval) backoff_sleeps.push_back(span);
  EXPECT_EQ(backoff_sleeps, c.backoff_sleeps);
  // One pass pauses once for the interval, whatever the workers slept in between.
  EXPECT_EQ(std::count(clock.sleeps().begin(), clock.sleeps().end(), kInterval), 1);
  std::vector<std::string> backing_off;
  // The span is the last word of the line, so cutting behind the last space turns "backing off for
  // 00:02:00s" into "00:02:00s".
  for (const std::string& line : lines_with("backing off for")) backing_off.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(backing_off, c.backing_off);
  std::vector<std::string> decreasing;
  for (const std::string& line : lines_with("decreasing backoff to"))
    decreasing.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(decreasing, c.decreasing);
  EXPECT_EQ(job.backoff(), c.final_backoff);
  EXPECT_EQ(job.current_limit(), 1);

  // A failed channel keeps its old row; it comes first again next pass.
  for (const std::string& id : failing_) {
    const auto row = channel(id);
    ASSERT_TRUE(row);
    // A 503 is the platform's failure and says nothing about the channel, so unlike a refusal it
    // must neither mark the row deleted nor touch its name.
    EXPECT_EQ(row->author, "Stored name");
    EXPECT_FALSE(row->deleted);
  }
}

// Each span doubles the one before. The last, 2048 minutes, is already more than a day, and the
// cases below expect it all the same: 1024 minutes is still under a day and doubles once more, and
// only the step after 2048 comes down to 24 hours.
const std::vector<Duration> kEleven = {2min, 4min, 8min, 16min, 32min, 64min, 128min, 256min, 512min, 1024min, 2048min};

std::vector<Duration> eleven_then(std::vector<Duration> more) {
  std::vector<Duration> all = kEleven;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// The same spans as the job logs them. A full day is set in front with a dot, so 2048 minutes, a
// day and 608 minutes, reads "1.10:08:00s".
const std::vector<std::string> kElevenSpans = {"00:02:00s", "00:04:00s", "00:08:00s",  "00:16:00s",
                                               "00:32:00s", "01:04:00s", "02:08:00s",  "04:16:00s",
                                               "08:32:00s", "17:04:00s", "1.10:08:00s"};

std::vector<std::string> eleven_spans_then(std::vector<std::string> more) {
  std::vector<std::string> all = kElevenSpans;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// A failure sleeps the present back-off and then doubles it; a success halves it, but not below 2
// minutes. Three failures sleep 2, 4 and 8 minutes and leave 16. Of the five successes the first
// three log 8, 4 and 2, and the last two have nothing left to lower and log nothing. In the last
// case seven halvings take a day down to 11 minutes 15 seconds, which is 675 seconds.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RefreshChannelsBackoff,
    ::testing::Values(BackoffCase{"ThreeFailuresThenFiveSuccesses",
                                  3,
                                  5,
                                  {2min, 4min, 8min},
                                  {"00:02:00s", "00:04:00s", "00:08:00s"},
                                  {"00:08:00s", "00:04:00s", "00:02:00s"},
                                  2min},
                      BackoffCase{"OneFailureThenOneSuccess", 1, 1, {2min}, {"00:02:00s"}, {"00:02:00s"}, 2min},
                      BackoffCase{"SuccessesAloneKeepTwoMinutes", 0, 3, {}, {}, {}, 2min},
                      BackoffCase{"ThirteenFailuresReachOneDay",
                                  13,
                                  0,
                                  eleven_then({24h, 24h}),
                                  eleven_spans_then({"1.00:00:00s", "1.00:00:00s"}),
                                  {},
                                  24h},
                      BackoffCase{"OneDayHalvesAgain",
                                  12,
                                  3,
                                  eleven_then({24h}),
                                  eleven_spans_then({"1.00:00:00s"}),
                                  {"12:00:00s", "06:00:00s", "03:00:00s"},
                                  3h},
                      BackoffCase{
                          "HalvingAnOddMinute",
                          12,
                          7,
                          eleven_then({24h}),
                          eleven_spans_then({"1.00:00:00s"}),
                          {"12:00:00s", "06:00:00s", "03:00:00s", "01:30:00s", "00:45:00s", "00:22:30s", "00:11:15s"},
                          std::chrono::seconds(675)}),
    [](const auto& info) { return info.param.name; });

// The limit falls to one with a failure and returns to `channel_threads` with the next success.
TEST_F(RefreshChannels, TheLimitDropsToOneAndComesBack) {
  add("UCflaky", 2h);
  failing_ = {"UCflaky"};
  TestClock clock(kInterval);
  // Three workers for one channel: the limit needs a value other than one, or its return could not
  // be told from its drop.
  RefreshChannelsJob job(platform_pool(), pool(), notices_, {3, kInterval, false}, clock);
  std::vector<std::int32_t> limit_while_backing_off;
  // Called when the job goes to sleep, so it sees the limit while the failed worker is still
  // backing off. Sleeps between passes are left out.
  clock.on_sleep = [&](Duration span) {
    if (span != kInterval) limit_while_backing_off.push_back(job.current_limit());
  };
  std::vector<std::int32_t> limit_after_pass;
  run_passes(job, clock, 2, workers_done(), [&](int pass) -> Task<void> {
    limit_after_pass.push_back(job.current_limit());
    if (pass == 1) {
      // With the set empty, the same row succeeds in the second pass. The lock ends with this
      // block and is not held across a suspension.
      std::lock_guard lock(mutex_);
      failing_.clear();
    }
    co_return;
  });
  EXPECT_EQ(limit_while_backing_off, std::vector<std::int32_t>{1});
  // The pass after the failure ends with the limit still at one, because only a success raises it.
  // The back-off went to 4 minutes and the success halves it to 2 again.
  EXPECT_EQ(limit_after_pass, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(job.backoff(), 2min);
  EXPECT_EQ(lines_with("decreasing backoff"),
            std::vector<std::string>{"[debug] RefreshChannelsJob: UCflaky fiber : decreasing backoff to 00:02:00s"});
  EXPECT_EQ(channel("UCflaky")->author, recorded_feeds().living_title);
}

// A pass whose listing fails is logged; the job sleeps its interval and the next pass works.
TEST_F(RefreshChannels, AFailedListingIsSurvived) {
  add("UCliving", 1h);
  // Takes the table away from the job's listing, so the first pass fails before a worker is
  // spawned.
  execute("ALTER TABLE channels RENAME TO channels_away");
  TestClock clock(kInterval);
  RefreshChannelsJob job(platform_pool(), pool(), notices_, {1, kInterval, false}, clock);
  // The first pass spawns nothing, so `workers_done` holds with 0 of 0. The table comes back after
  // that pass, in time for the second.
  run_passes(job, clock, 2, workers_done(), [&](int pass) -> Task<void> {
    std::string back = "ALTER TABLE channels_away RENAME TO channels";
    if (pass == 1) co_await pool().execute_script(std::move(back));
  });
  const std::vector<std::string> errors = lines_with("[error]");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("[error] RefreshChannelsJob: ")) << errors[0];
  EXPECT_NE(errors[0].find("channels"), std::string::npos) << errors[0];
  // Two pauses of the full interval and nothing else: a failed listing neither shortens the pause
  // nor causes a back-off.
  EXPECT_EQ(clock.sleeps(), std::vector<Duration>(2, kInterval));
  EXPECT_EQ(channel("UCliving")->author, recorded_feeds().living_title);
}

// A record built without the load's checks: the interval the job sleeps stays within the
// load's bounds, whatever the clock's nanoseconds could hold.
TEST(RefreshChannelsSettings, HoldTheIntervalWithinTheLoadsBounds) {
  Pavona::Config config;
  // A signed 64-bit count of nanoseconds ends just below 153,722,868 minutes, so the first two
  // values would overflow if they were converted before being limited. As seconds they still fit.
  // The upper bound is 8760 hours, or 365 days, which itself passes unchanged; a negative interval
  // becomes zero.
  for (const auto& [given, want] : std::vector<std::pair<std::chrono::seconds, Duration>>{
           {std::chrono::minutes(std::numeric_limits<std::int32_t>::max()), 8760h},
           {std::chrono::minutes(153'722'868), 8760h},
           {8760h, 8760h},
           {45min, 45min},
           {-1min, 0min}}) {
    config.channel_refresh_interval = given;
    EXPECT_EQ(RefreshChannelsJob::settings_of(config).interval, want) << given.count();
  }
}

}  // namespace
