/*
 * Runs the connection pools against a fake platform and checks how clients are reused, replaced
 * after a failure, waited for, resolved and given an address family. The helper coroutines wrap a
 * request in a callable, hand it to the pool's client method, and get the body back through a
 * string that lives in the waiting caller's frame. An exception thrown inside that callable is
 * what the pool sees as a failed attempt. Tests about capacity set pool_size and keep clients
 * checked out with a shared Holder, whose gate or time limit lets them go.
 */
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using namespace BackendTest;
using namespace boost::asio::experimental::awaitable_operators;
using Pavona::Core::Task;
using Pavona::YtBackend::YoutubeConnectionPool;
namespace HttpClient = Pavona::HttpClient;
namespace Core = Pavona::Core;

namespace {

// The target is taken by value because a coroutine keeps its value parameters in its own frame,
// while a reference could outlive the string it names.
Task<void> get_text(HttpClient::Client& client, std::string target, std::string& out) {
  HttpClient::Request request;
  request.target = target;
  HttpClient::Response response = co_await client.exec(request);
  // exec returns normally for an error status, so the throw is needed to make a 500 or 503 count
  // as a failure for the pool. The message, such as "status 503", is what the tests compare.
  if (response.status() != 200) throw std::runtime_error("status " + std::to_string(response.status()));
  out = co_await response.read_body(1 << 20);
}

Task<std::string> fetch(YoutubeConnectionPool& pool, std::string target) {
  std::string body;
  // The lambda is not a coroutine: it passes its captures on to get_text and returns that task, so
  // the running task doesn't read them from the closure. It copies the target instead of moving it
  // out, so a retry can call it again and ask for the same thing.
  YoutubeConnectionPool::Request request = [&body, target](HttpClient::Client& client) {
    return get_text(client, target, body);
  };
  co_await pool.client(std::move(request));
  co_return body;
}

// Lets requests keep their client after the answer: until `expected` of them hold one at the
// same time, or until `limit` passes, or until someone opens the gate.
struct Holder {
  // A test with a single holding request never reaches 2, so its hold ends by the limit or by
  // someone else opening the gate.
  int expected = 2;
  Core::Duration limit = std::chrono::seconds(2);
  // The waiting coroutines and the one that opens the gate share this event by reference, so the
  // Holder has to outlive them.
  Core::Event gate;
  int inside = 0;
  bool together = false;
};

Task<void> hold_client(HttpClient::Client& client, Holder& holder, std::string& out) {
  // The answer is fully read before the hold begins, so the body is already in place however the
  // hold ends.
  co_await get_text(client, "/hold", out);
  // With expected at 2, the first arrival makes this 1 and waits below; the second makes it 2,
  // opens the gate and returns its client without waiting.
  if (++holder.inside == holder.expected) {
    holder.together = true;
    holder.gate.notify_all();
    co_return;
  }
  // The wait ends when the gate opens or when the limit has passed. Either way the coroutine
  // returns and gives its client back, so the result is not needed.
  bool opened = co_await holder.gate.wait(Core::after(holder.limit));
  (void)opened;
}

Task<std::string> fetch_holding(YoutubeConnectionPool& pool, Holder& holder) {
  std::string body;
  YoutubeConnectionPool::Request request = [&body, &holder](HttpClient::Client& client) {
    return hold_client(client, holder, body);
  };
  co_await pool.client(std::move(request));
  co_return body;
}

// Turns a failure into an ordinary result. This matters under the && operator, which cancels the
// other side when one side throws, and in fetch_then_open, which has work to do after a failed
// fetch.
Task<std::string> fetch_message(YoutubeConnectionPool& pool, std::string target) {
  try {
    std::string body = co_await fetch(pool, target);
    co_return body;
  } catch (const std::exception& e) {
    co_return e.what();
  }
}

class PoolTest : public Fixture {};

}  // namespace

TEST_F(PoolTest, KeepsOneConnectionAliveAcrossRequests) {
  // The body names the connection it came over, so "n1" three times shows reuse from the answers
  // alone.
  start_platform([](const Recorded& r) { return Reply{answer("n" + std::to_string(r.connection))}; });
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
      std::string body = co_await fetch(platform_pool(), "/x");
      seen.push_back(body);
    }
    co_return seen;
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"n1", "n1", "n1"}));
  EXPECT_EQ(platform().connections(), 1);
  ASSERT_EQ(platform().requests().size(), 3u);
  EXPECT_EQ(platform().requests()[0].header("Host"), "www.youtube.com");
  EXPECT_EQ(platform_pool().size(), 1u);
  // An idle count equal to the size means that the client was handed back after the last request.
  EXPECT_EQ(platform_pool().idle(), 1u);
}

// One way for the first attempt to go wrong: the reply that connection 1 gets.
struct FirstFailure {
  const char* name;
  Reply first;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FirstFailure& c, std::ostream* os) { *os << c.name; }

class RetryOnFreshClient : public Fixture, public testing::WithParamInterface<FirstFailure> {};

TEST_P(RetryOnFreshClient, AnswersWithTheSecondAttempt) {
  start_platform([](const Recorded& r) {
    // The failure is tied to the connection and not to the request count, so a retry over
    // connection 1 would fail again. GetParam is static, which lets a lambda without captures call
    // it.
    if (r.connection == 1) return GetParam().first;
    return Reply{answer("second")};
  });
  std::string body = TestSupport::run([&]() { return fetch(platform_pool(), "/x"); });
  EXPECT_EQ(body, "second");
  EXPECT_EQ(platform().requests().size(), 2u);
  EXPECT_EQ(platform().connections(), 2);
  // The fresh client took the place of the failed one.
  EXPECT_EQ(platform_pool().size(), 1u);
}

// The last argument builds the test names from the case names, which therefore have to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Failures, RetryOnFreshClient,
                         testing::Values(FirstFailure{"closed_without_answer", Reply{"", true}},
                                         FirstFailure{"status_500", Reply{answer("no", {}, 500)}},
                                         FirstFailure{"garbage", Reply{"SPDY/9 what\r\n\r\n", true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PoolTest, SecondFailureReachesTheCaller) {
  start_platform([](const Recorded&) { return Reply{answer("no", {}, 503)}; });
  std::string message = TestSupport::run([&]() { return fetch_message(platform_pool(), "/x"); });
  EXPECT_EQ(message, "status 503");
  // One attempt and one retry; after that the second exception goes to the caller instead of
  // leading to a third attempt.
  EXPECT_EQ(platform().requests().size(), 2u);
  EXPECT_EQ(platform_pool().size(), 1u);
}

TEST_F(PoolTest, RetriesNeverCostCapacity) {
  Pavona::Config config;
  config.pool_size = 2;
  configure(config);
  // Every target fails the first time it is asked for and answers the second time.
  std::set<std::string> seen;
  int served = 0;
  start_platform([&](const Recorded& r) {
    if (r.target == "/hold") return Reply{answer("ok")};
    // Requests for /hold return before this line and are not counted.
    ++served;
    // insert reports true in second only when the target was not yet in the set, so the first
    // request for a target gets the 500 and its retry gets "ok".
    if (seen.insert(r.target).second) return Reply{answer("no", {}, 500)};
    return Reply{answer("ok")};
  });
  Holder holder;
  auto results = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int round = 0; round < 6; ++round) {
      // The round number makes both targets new in each round. With fixed targets the set would
      // already hold them from round 1 on, and no further retry would happen.
      const std::string n = std::to_string(round);
      // The && operator runs both fetches concurrently and yields both bodies, so both places in
      // the pool see failures in the same round.
      auto [a, b] = co_await (fetch(platform_pool(), "/flaky?a=" + n) && fetch(platform_pool(), "/flaky?b=" + n));
      out.push_back(a + b);
    }
    // Both places are still there: two clients can be held at the same time.
    auto [c, d] = co_await (fetch_holding(platform_pool(), holder) && fetch_holding(platform_pool(), holder));
    out.push_back(c + d);
    co_return out;
  });
  // Six rounds and the final pair of held requests give seven entries, each made of two "ok"
  // bodies.
  EXPECT_EQ(results, std::vector<std::string>(7, "okok"));
  EXPECT_TRUE(holder.together);
  // 6 rounds with 2 targets, each asked for twice, make 24.
  EXPECT_EQ(served, 24);
  EXPECT_EQ(platform_pool().size(), 2u);
}

// Opens the gate only once its own fetch has ended, with a body or with an error, so the holder
// keeps its client for as long as this fetch is trying.
Task<std::string> fetch_then_open(YoutubeConnectionPool& pool, Holder& holder) {
  std::string message = co_await fetch_message(pool, "/after");
  holder.gate.notify_all();
  co_return message;
}

TEST_F(PoolTest, WaitsForAClientToComeBack) {
  Pavona::Config config;
  config.pool_size = 1;
  configure(config);
  start_platform([](const Recorded&) { return Reply{answer("ok")}; });
  Holder holder;
  // The hold ends by this limit, since nothing opens the gate here. It is far below the five
  // seconds after which a checkout gives up, so the second request gets its turn.
  holder.limit = std::chrono::milliseconds(200);
  auto [first, second] = TestSupport::run([&]() -> Task<std::tuple<std::string, std::string>> {
    auto both = co_await (fetch_holding(platform_pool(), holder) && fetch_message(platform_pool(), "/after"));
    co_return both;
  });
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "ok");
  // The second request went over the connection that the first one gave back.
  EXPECT_EQ(platform().connections(), 1);
  EXPECT_EQ(platform().requests().size(), 2u);
}

TEST_F(PoolTest, GivesUpCheckingOutAfterFiveSeconds) {
  Pavona::Config config;
  config.pool_size = 1;
  configure(config);
  start_platform([](const Recorded&) { return Reply{answer("ok")}; });
  Holder holder;
  // Longer than the checkout time of five seconds, so the only client is still held when the
  // second request gives up. The gate is then opened at once, and the test does not have to sit
  // out the 20 seconds.
  holder.limit = std::chrono::seconds(20);
  auto [first, second] = TestSupport::run([&]() -> Task<std::tuple<std::string, std::string>> {
    auto both = co_await (fetch_holding(platform_pool(), holder) && fetch_then_open(platform_pool(), holder));
    co_return both;
  });
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "Could not check out a connection in 5.0 seconds");
  // Only /hold arrived; /after failed before it had a client to send with.
  EXPECT_EQ(platform().requests().size(), 1u);
}

namespace {

Task<void> get_with_short_connect(HttpClient::Client& client, std::string& out) {
  // This has to be set before the request, because connecting is part of sending it on a client
  // that is not yet connected. The change is made on the client itself, not on the request.
  client.timeouts().connect = std::chrono::milliseconds(300);
  co_await get_text(client, "/", out);
}

Task<std::string> fetch_short_connect(YoutubeConnectionPool& pool) {
  std::string body;
  YoutubeConnectionPool::Request request = [&body](HttpClient::Client& client) {
    return get_with_short_connect(client, body);
  };
  co_await pool.client(std::move(request));
  co_return body;
}

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// here when Family gains one.
std::string family_name(HttpClient::Family family) {
  switch (family) {
    case HttpClient::Family::IPv4: return "v4";
    case HttpClient::Family::IPv6: return "v6";
    case HttpClient::Family::Unspecified: break;
  }
  return "any";
}

}  // namespace

TEST_F(PoolTest, TriesEveryResolvedAddressWithItsOwnConnectTimeout) {
  start_platform([](const Recorded&) { return Reply{answer("reached")}; });
  Blackhole blackhole;
  // With no entries in the overrides, the lookup falls through to the function given below, which
  // is how the test gets to choose the addresses.
  Pavona::Net::HostOverrides no_entries({}, TestSupport::TestCA::instance().ca_file());
  std::vector<std::string> lookups;
  const std::uint16_t port = platform().port();
  Pavona::YtBackend::set_client_resolution(
      &no_entries,
      [&](std::string host, std::uint16_t, HttpClient::Family family) -> Task<std::vector<Pavona::Net::Endpoint>> {
        lookups.push_back(host + " " + family_name(family));
        // The order matters: the address that never completes a connection comes first, so the
        // request has to run out its 300 milliseconds there and then move on. If both addresses
        // shared one timeout, none of it would be left for the second.
        co_return std::vector<Pavona::Net::Endpoint>{blackhole.endpoint(), {"127.0.0.1", port}};
      });
  std::string body = TestSupport::run([&]() { return fetch_short_connect(platform_pool()); });
  EXPECT_EQ(body, "reached");
  // A single lookup supplied both addresses, so the second one was not reached by way of a new
  // lookup.
  EXPECT_EQ(lookups, std::vector<std::string>{"www.youtube.com v4"});
  // The pool's clients refer to the resolution above, which goes with this test.
  configure(Pavona::Config{});
}

// Two settings of similar name meet here: configured goes into the configuration's force_resolve,
// while the bool is the argument that make_client gets.
struct FamilyCase {
  const char* name;
  Pavona::AddressFamily configured;
  bool force_resolve;
  const char* want;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class ClientFamily : public Fixture, public testing::WithParamInterface<FamilyCase> {};

TEST_P(ClientFamily, FollowsTheConfigurationOnlyWhenForced) {
  Pavona::Config config;
  config.force_resolve = GetParam().configured;
  configure(config);
  Pavona::Web::Url url = Pavona::Web::Url::parse("https://www.youtube.com");
  auto client = TestSupport::run([&]() { return Pavona::YtBackend::make_client(url, GetParam().force_resolve); });
  EXPECT_EQ(family_name(client->family()), GetParam().want);
  // The URL names no port, so 443 follows from https. Making the client opens no connection, as
  // the last check shows.
  EXPECT_EQ(client->port(), 443);
  EXPECT_TRUE(client->tls());
  EXPECT_FALSE(client->connected());
}

// Forcing turns Unspecified into IPv4 and keeps a configured IPv4 or IPv6; without forcing, the
// configured family has no effect and the client stays at "any".
INSTANTIATE_TEST_SUITE_P(Families, ClientFamily,
                         testing::Values(FamilyCase{"forced_unspecified", Pavona::AddressFamily::Unspecified, true,
                                                    "v4"},
                                         FamilyCase{"forced_ipv4", Pavona::AddressFamily::IPv4, true, "v4"},
                                         FamilyCase{"forced_ipv6", Pavona::AddressFamily::IPv6, true, "v6"},
                                         FamilyCase{"default_ignores_ipv6", Pavona::AddressFamily::IPv6, false, "any"},
                                         FamilyCase{"default_ignores_ipv4", Pavona::AddressFamily::IPv4, false, "any"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PoolTest, ImagePoolIsMadeOnceAndServesItsSubdomain) {
  start_platform([](const Recorded&) { return Reply{answer("image")}; });
  YoutubeConnectionPool& first = Pavona::YtBackend::get_ytimg_pool("i");
  YoutubeConnectionPool& again = Pavona::YtBackend::get_ytimg_pool("i");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.url().text(), "https://i.ytimg.com");
  // The whole log is compared, so a second line from the repeated call would fail here too.
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"[info] ytimg_pool: Creating a new HTTP pool for \"https://i.ytimg.com\""});
  std::string body = TestSupport::run([&]() { return fetch(first, "/vi/x/default.jpg"); });
  EXPECT_EQ(body, "image");
  EXPECT_EQ(platform().requests().at(0).header("Host"), "i.ytimg.com");
  EXPECT_EQ(platform().server_name(), "i.ytimg.com");
}

TEST_F(PoolTest, ImagePoolRefusesAnythingButOneLabel) {
  // The argument becomes the first label of a host under ytimg.com, so characters with a meaning
  // in a URL must not get through: "evil.org/" would end the host early, and "user@i" would add
  // user information. The last entry has 64 characters, one more than a DNS label may have.
  for (const char* bad : {"", "i.evil.org", "evil.org/", "i:443", "user@i", "-i", "i-", "i i", "i%2e",
                          "a123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_THROW(Pavona::YtBackend::get_ytimg_pool(bad), std::invalid_argument) << bad;
  }
  // The refusal comes before the log line that announces a new pool.
  EXPECT_TRUE(log_lines().empty());
  for (const char* good : {"i9", "yt3", "a-b"}) EXPECT_NO_THROW(Pavona::YtBackend::get_ytimg_pool(good)) << good;
}
