#include "server/content/jobs/subscribe_to_feeds_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/users/feed_hub_signing.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "tests/server/content/jobs/job_fixture.hpp"
#include "tests/support/jobs/fake_feed_hub.hpp"
#include "tests/support/run.hpp"

namespace {

using namespace std::chrono_literals;
using Pavona::PavonaChannel;
using Pavona::Core::Duration;
using Pavona::Core::Task;
using Pavona::Jobs::SubscribeToFeedsJob;
using TestSupport::FakeFeedHub;
using TestSupport::TestClock;

constexpr Duration kInterval = 1min;
constexpr const char* kKey = "a-test-hmac-key-of-some-length";

class SubscribeToFeeds : public JobsTest::JobFixture {
 protected:
  ~SubscribeToFeeds() override {
    Pavona::YtBackend::set_client_resolution(nullptr);
    Pavona::set_clock({});
  }

  void use(FakeFeedHub& hub) { Pavona::YtBackend::set_client_resolution(&hub.overrides()); }

  // A channel row whose push subscription was confirmed `age` ago (none: never).
  void add(std::string id, std::optional<Duration> age) {
    const auto now = std::chrono::floor<std::chrono::seconds>(Pavona::current_time());
    std::optional<Pavona::Time> subscribed;
    if (age) subscribed = now - *age;
    insert_channel(PavonaChannel{std::move(id), "Name", now, false, subscribed});
  }

  // One channel never subscribed, and the job over it at `hub`, without a domain.
  SubscribeToFeedsJob one_unsubscribed_channel(FakeFeedHub& hub, TestClock& clock) {
    use(hub);
    add("UCaaaaaaaaaaaaaaaaaaaaaa", std::nullopt);
    return SubscribeToFeedsJob(pool(), kKey, settings(hub), clock);
  }

  SubscribeToFeedsJob::Settings settings(const FakeFeedHub& hub, std::int32_t workers = 1,
                                         std::string public_base = "") {
    SubscribeToFeedsJob::Settings s;
    s.workers = workers;
    s.interval = kInterval;
    s.hub = hub.origin();
    s.topic_origin = "https://www.youtube.com";
    s.public_base = std::move(public_base);
    return s;
  }
};

// Each listed channel is asked for once a cycle with the fields the hub expects, the hub's
// secret derived from the key and never the key itself.
TEST_F(SubscribeToFeeds, AsksTheHubForEveryStaleChannel) {
  FakeFeedHub hub;
  use(hub);
  const Pavona::Time fixed = std::chrono::floor<std::chrono::seconds>(Pavona::current_time());
  Pavona::set_clock([fixed] { return fixed; });
  add("UCaaaaaaaaaaaaaaaaaaaaaa", std::nullopt);  // never subscribed
  add("UCbbbbbbbbbbbbbbbbbbbbbb", 5 * 24h);       // lease nearly over
  add("UCcccccccccccccccccccccc", 3 * 24h);       // renewed lately: left alone

  TestClock clock(kInterval);
  SubscribeToFeedsJob job(pool(), kKey, settings(hub, 1, "https://nimbrel.example"), clock);
  run_passes(job, clock, 1, [&] { return hub.requests().size() == 2; });

  const std::vector<FakeFeedHub::Request> requests = hub.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string time =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(fixed.time_since_epoch()).count());
  std::vector<std::string> topics;
  for (const FakeFeedHub::Request& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/subscribe");
    EXPECT_EQ(request.content_type, "application/x-www-form-urlencoded");
    std::vector<std::string> names;
    for (const auto& [name, value] : request.fields) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"hub.callback", "hub.topic", "hub.verify", "hub.mode",
                                               "hub.lease_seconds", "hub.secret"}));
    EXPECT_EQ(request.field("hub.verify"), "async");
    EXPECT_EQ(request.field("hub.mode"), "subscribe");
    EXPECT_EQ(request.field("hub.lease_seconds"), "432000");
    const std::string secret = request.field("hub.secret").value_or("");
    EXPECT_EQ(secret, Pavona::Users::feed_hub_secret(kKey));
    EXPECT_EQ(secret.find(kKey), std::string::npos);
    EXPECT_EQ(request.body.find(kKey), std::string::npos);

    // https://nimbrel.example/feed/webhook/v1:<time>:<8 hex>:<40 hex>, signed under the key.
    const std::string callback = request.field("hub.callback").value_or("");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        callback, parts, std::regex("https://nimbrel\\.example/feed/webhook/v1:([0-9]+):([0-9a-f]{8}):([0-9a-f]{40})")))
        << callback;
    EXPECT_EQ(parts[1].str(), time);
    EXPECT_EQ(parts[3].str(), Pavona::Users::feed_callback_signature(kKey, parts[1].str(), parts[2].str()));
    topics.push_back(request.field("hub.topic").value_or(""));
  }
  std::sort(topics.begin(), topics.end());
  EXPECT_EQ(topics, (std::vector<std::string>{
                        "https://www.youtube.com/xml/feeds/videos.xml?channel_id=UCaaaaaaaaaaaaaaaaaaaaaa",
                        "https://www.youtube.com/xml/feeds/videos.xml?channel_id=UCbbbbbbbbbbbbbbbbbbbbbb"}));
  // Nonces are drawn afresh for each request.
  EXPECT_NE(requests[0].field("hub.callback"), requests[1].field("hub.callback"));
  EXPECT_TRUE(lines_with("[error]").empty());
  EXPECT_EQ(clock.sleeps(), std::vector<Duration>{kInterval});
}

TEST_F(SubscribeToFeeds, WithoutADomainTheCallbackIsABarePath) {
  FakeFeedHub hub;
  TestClock clock(kInterval);
  SubscribeToFeedsJob job = one_unsubscribed_channel(hub, clock);
  run_passes(job, clock, 1, [&] { return hub.requests().size() == 1; });
  ASSERT_EQ(hub.requests().size(), 1u);
  const std::string callback = hub.requests()[0].field("hub.callback").value_or("");
  EXPECT_TRUE(std::regex_match(callback, std::regex("/feed/webhook/v1:[0-9]+:[0-9a-f]{8}:[0-9a-f]{40}"))) << callback;
}

// A channel stays listed until the hub's confirmation stamps it: the next cycle asks again.
TEST_F(SubscribeToFeeds, AnUnconfirmedChannelIsAskedForEachCycle) {
  FakeFeedHub hub;
  TestClock clock(kInterval);
  SubscribeToFeedsJob job = one_unsubscribed_channel(hub, clock);
  run_passes(
      job, clock, 3, [&] { return hub.requests().size() == std::min<std::size_t>(clock.held_count(), 2); },
      [&](int pass) -> Task<void> {
        std::string confirm = "UPDATE channels SET subscribed = now()";
        if (pass == 2) co_await pool().execute_script(std::move(confirm));
        // Time for a wrongly spawned worker of the third cycle to reach the hub.
        if (pass == 3) co_await Pavona::Core::sleep(std::chrono::milliseconds(300));
      });
  EXPECT_EQ(hub.requests().size(), 2u);
}

// The hub's refusal is logged with its body and the job goes on with the next channel; a hub
// that cannot be reached is logged with the client's message.
TEST_F(SubscribeToFeeds, RefusalsAndFailuresAreLoggedAndTheJobGoesOn) {
  FakeFeedHub hub([](const FakeFeedHub::Request& request) {
    if (request.field("hub.topic").value_or("").ends_with("UCrefusedrefusedrefused1"))
      return FakeFeedHub::Answer{400, "Invalid value for hub.topic"};
    return FakeFeedHub::Answer{};
  });
  use(hub);
  add("UCrefusedrefusedrefused1", std::nullopt);
  add("UCacceptedacceptedaccept", std::nullopt);
  TestClock clock(kInterval);
  SubscribeToFeedsJob job(pool(), kKey, settings(hub), clock);
  run_passes(job, clock, 1, [&] { return hub.requests().size() == 2 && !lines_with("[error]").empty(); });
  EXPECT_EQ(
      lines_with("[error]"),
      std::vector<std::string>{"[error] SubscribeToFeedsJob: UCrefusedrefusedrefused1 : Invalid value for hub.topic"});

  // A hub nobody listens at.
  BackendTest::Refuser refuser;
  auto unreachable = settings(hub);
  unreachable.hub = "http://127.0.0.1:" + std::to_string(refuser.port());
  TestClock clock2(kInterval);
  SubscribeToFeedsJob job2(pool(), kKey, unreachable, clock2);
  run_passes(job2, clock2, 1, [&] { return lines_with("[error]").size() == 3; });
  const std::vector<std::string> errors = lines_with("[error] SubscribeToFeedsJob: UCacceptedacceptedaccept : ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("127.0.0.1"), std::string::npos) << errors[0];
}

struct WorkerCase {
  std::string name;
  std::variant<bool, std::int32_t> use_pubsub_feeds;
  std::int32_t at_once;
};

void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.name; }

class SubscribeToFeedsWorkers : public SubscribeToFeeds, public ::testing::WithParamInterface<WorkerCase> {};

// The hub answers slowly (each answer takes well over 300 ms to arrive), so a worker's
// request reaches it only once an earlier worker has ended: the requests that arrive within
// 300 ms of each other are the workers running at once.
TEST_P(SubscribeToFeedsWorkers, RunsTheConfiguredNumberAtOnce) {
  const WorkerCase& c = GetParam();
  std::vector<Pavona::Core::Clock::time_point> arrivals;
  FakeFeedHub hub([&](const FakeFeedHub::Request&) {
    arrivals.push_back(Pavona::Core::Clock::now());
    return FakeFeedHub::Answer{202, "", std::chrono::milliseconds(6)};
  });
  use(hub);
  for (int i = 0; i < 8; ++i) add("UCworker" + std::string(15, 'a') + std::to_string(i), std::nullopt);
  TestClock clock(kInterval);
  auto s = settings(hub, SubscribeToFeedsJob::worker_limit(c.use_pubsub_feeds));
  SubscribeToFeedsJob job(pool(), kKey, s, clock);
  run_passes(job, clock, 1, [&] { return arrivals.size() == 8; });
  ASSERT_EQ(arrivals.size(), 8u);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    std::size_t together = 0;
    for (std::size_t j = i; j < arrivals.size(); ++j)
      if (arrivals[j] - arrivals[i] < std::chrono::milliseconds(300)) ++together;
    peak = std::max(peak, together);
  }
  EXPECT_EQ(peak, static_cast<std::size_t>(c.at_once));
}

INSTANTIATE_TEST_SUITE_P(Settings, SubscribeToFeedsWorkers,
                         ::testing::Values(WorkerCase{"True", true, 1}, WorkerCase{"Four", std::int32_t{4}, 4},
                                           WorkerCase{"One", std::int32_t{1}, 1}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
