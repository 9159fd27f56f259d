// The channel refresh and feed-hub jobs while their PostgreSQL server goes away and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/jobs/refresh_channels_job.hpp"
#include "server/content/jobs/subscribe_to_feeds_job.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "tests/server/content/jobs/job_fixture.hpp"
#include "tests/support/jobs/fake_feed_hub.hpp"
#include "tests/support/pg/cluster.hpp"
#include "tests/support/pg/migrated_pool.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"

namespace {

using namespace std::chrono_literals;
using BackendTest::answer;
using BackendTest::Recorded;
using BackendTest::Reply;
using Pavona::Core::Task;
namespace Pg = Pavona::Pg;

// The same id goes into the stored row and into the log line that `refreshed` counts, so both must
// come from this constant.
constexpr const char* kChannel = "UCnimbrelJobsRestart0001";

// A channel feed the platform served, from the recordings.
std::optional<TestSupport::PlatformResponse> recorded_feed() {
  // The fixtures live only as long as this call. The response is returned by value, so the
  // caller's copy stays valid afterwards.
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases())
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name))
      if (exchange.request.path() == "/feeds/videos.xml" && exchange.response.status == 200) return exchange.response;
  return std::nullopt;
}

class JobsAcrossARestart : public JobsTest::JobFixture {
 protected:
  // A skip leaves `cluster_` and `pool_` unset, which is why TearDown tests `cluster_` before
  // stopping it. The fake platform answers any GET with the recorded feed, whatever its target,
  // and anything else with an empty JSON object.
  void SetUp() override {
    const std::optional<TestSupport::PlatformResponse> feed = recorded_feed();
    if (!feed) GTEST_SKIP() << "the recordings hold no served channel feed";
    start_platform([feed = *feed](const Recorded& r) {
      if (r.method != "GET") return Reply{answer("{}", "Content-Type: application/json\r\n")};
      return Reply{answer(feed.body, "Content-Type: text/xml\r\n", feed.status)};
    });
    cluster_.emplace(TestSupport::PgCluster::start());
    pool_ = TestSupport::migrated_pool(cluster_->url());
  }
  // The resolution is cleared here as well as in the test, because a failed ASSERT leaves the test
  // body early and the registered pointer leads to a local of that body. The pool goes before the
  // cluster its connections lead to.
  void TearDown() override {
    Pavona::YtBackend::set_client_resolution(nullptr);
    pool_.reset();
    if (cluster_) cluster_->stop();
  }

  std::optional<TestSupport::PgCluster> cluster_;
};

// Both jobs work a cycle, fail the cycle during which the server is down (logged, not
// ended), and work again the cycle after it is back.
TEST_F(JobsAcrossARestart, EachJobWorksACycleLater) {
  insert_channel({kChannel, "Stored name", std::chrono::floor<std::chrono::seconds>(Pavona::current_time() - 1h), false,
                  std::nullopt});
  TestSupport::FakeFeedHub hub;
  // The platform's names lead to the platform's fake, the hub's to the hub.
  std::vector<Pavona::Net::HostOverride> entries;
  for (const std::string& name : BackendTest::fake_host_names())
    entries.push_back({name, std::nullopt, {"127.0.0.1", platform().port()}});
  entries.push_back({std::string(TestSupport::FakeFeedHub::kHost), std::nullopt, {"127.0.0.1", hub.port()}});
  const Pavona::Net::HostOverrides both(std::move(entries), TestSupport::TestCA::instance().ca_file());
  // Registers a pointer to the local `both`, so it has to be cleared before `both` goes out of
  // scope.
  Pavona::YtBackend::set_client_resolution(&both);

  TestSupport::TestClock channels_clock(30min);
  TestSupport::TestClock hub_clock(1min);
  Pavona::Jobs::RefreshChannelsJob channels(platform_pool(), pool(), notices_, {2, 30min, false}, channels_clock);
  Pavona::Jobs::SubscribeToFeedsJob::Settings hub_settings;
  hub_settings.hub = hub.origin();
  hub_settings.topic_origin = "https://www.youtube.com";
  Pavona::Jobs::SubscribeToFeedsJob subscribe(pool(), "key", hub_settings, hub_clock);

  auto refreshed = [this] { return count_lines("RefreshChannelsJob: " + std::string(kChannel) + " fiber : Done"); };
  std::vector<Pavona::Time> updated;
  auto read_updated = [&]() -> Task<void> {
    const auto row = co_await Pavona::Database::Channels::select(pool(), kChannel);
    if (row) updated.push_back(row->updated);
  };
  // The counts run over the whole test, not per cycle. The first cycle must bring each to 1, the
  // second adds an error line from each job, and the third must bring them to 2, so a refresh or
  // hub request during the outage would break the final equality.
  run_together(
      {{channels, channels_clock}, {subscribe, hub_clock}}, 3,
      [&] {
        switch (channels_clock.held_count()) {
          case 1: return refreshed() == 1 && hub.requests().size() == 1;
          case 2:
            return count_lines("[error] RefreshChannelsJob: ") >= 1 &&
                   count_lines("[error] SubscribeToFeedsJob: ") >= 1;
          default: return refreshed() == 2 && hub.requests().size() == 2;
        }
      },
      [&](int pass) -> Task<void> {
        // The first read has to come before the halt, since it needs the database itself. The
        // server is back before the third cycle starts, and the second read follows that cycle.
        if (pass == 1) {
          co_await read_updated();
          cluster_->halt();
        } else if (pass == 2) {
          cluster_->start_again();
        } else {
          co_await read_updated();
        }
      });
  ASSERT_EQ(updated.size(), 2u);
  // The first value was already written by a refresh, not by the insert, so a later one shows that
  // the third cycle wrote the row again.
  EXPECT_GT(updated[1], updated[0]);
  EXPECT_EQ(hub.requests().size(), 2u);
  // The cycle without a database failed in its listing, not in a worker.
  EXPECT_EQ(count_lines("fiber : backing off"), 0u);
  Pavona::YtBackend::set_client_resolution(nullptr);
}

}  // namespace
