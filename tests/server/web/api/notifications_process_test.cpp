// The notification event stream of the real server program, read with `curl -N`, against
// PostgreSQL (replay from channel_videos, live events from NOTIFY) and the fake platform
// (the videos of live events).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/parse.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/web/api/notifications.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

using Pavona::Core::Task;
using namespace std::chrono_literals;

constexpr const char* kEmail = "stream@example.com";
constexpr const char* kSession = "stream-browser-session";
const std::string kChannel = "UCstreamchannel0000000001";  // "UC" and 22 more: a channel id
const std::string kOtherChannel = "UCstreamchannel0000000002";
constexpr std::int64_t kDay = 86400;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Event {
  int id = -1;
  boost::json::value data;
};

// The events of a stream's output so far, in order. Every block that has arrived whole must
// be a keep-alive or an event: lines of two writers never mix.
std::vector<Event> events_of(const std::string& out) {
  std::vector<Event> events;
  std::size_t at = 0;
  for (std::size_t end; (end = out.find("\n\n", at)) != std::string::npos; at = end + 2) {
    const std::string block = out.substr(at, end - at);
    if (block.starts_with(":keepalive ")) {
      EXPECT_EQ(block.find_first_not_of("0123456789", 11), std::string::npos) << block;
      continue;
    }
    const std::size_t data = block.find("\ndata: ");
    EXPECT_TRUE(block.starts_with("id: ") && data != std::string::npos) << "not a block: " << block;
    if (!block.starts_with("id: ") || data == std::string::npos) continue;
    Event event;
    event.id = std::stoi(block.substr(4, data - 4));
    event.data = Json::parse(block.substr(data + 7));
    events.push_back(std::move(event));
  }
  return events;
}

// Reads what the stream writes for `span`: blocks that arrive whole join its output.
void drain(TestSupport::ChildProcess& stream, std::chrono::milliseconds span) {
  stream.wait_for_output("\x01(never written)", span);
}

// A playable recorded video: the fake platform answers for it.
std::string recorded_video_id() {
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!video.player || !video.next) continue;
    const boost::json::value player(*video.player);
    const boost::json::value* status = player.as_object().if_contains("playabilityStatus");
    if (status && status->as_object().contains("status") && status->at("status") == "OK") return video.video_id;
  }
  return {};
}

class EventStream : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options;
    options.config = "enable_user_notifications: true\n";
    start(std::move(options));
    ApiTest::add_account(*server, kEmail, {kSession});
  }

  static std::string url(const std::string& query) {
    return "http://127.0.0.1:" + std::to_string(server->port()) + "/api/v1/auth/notifications" + query;
  }

  // `curl -N` reading the stream of the session's account; `extra` goes before the URL.
  static TestSupport::ChildProcess curl(const std::string& query, std::vector<std::string> extra = {},
                                        const std::string& session = kSession) {
    std::vector<std::string> argv = {"curl", "-N", "-s", "-H", "Cookie: SID=" + session};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url(query));
    return TestSupport::ChildProcess(argv);
  }

  static void notify(const std::string& payload) {
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      co_await pool.exec("SELECT pg_notify('notifications', $1)", payload);
    });
  }

  static std::string payload(const std::string& topic, const std::string& video_id, std::int64_t published) {
    return boost::json::serialize(
        boost::json::object{{"topic", topic}, {"videoId", video_id}, {"published", published}});
  }
};

// With "since", at most 15 of the channel's videos published after it, newest first, ids from
// 0; a topic without a channel id and a channel without videos give none.
TEST_F(EventStream, ReplaysAtMostFifteenNewestFirst) {
  const std::int64_t base = now_seconds() - 100 * kDay;
  std::vector<std::string> want;  // the ids of the videos after `since`, newest first
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    for (int i = 0; i < 22; ++i) {
      Pavona::ChannelVideo video;
      video.id = "replay" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "x";
      video.title = "Video " + std::to_string(i);
      video.published = Pavona::from_unix_seconds(base + i * kDay);
      video.updated = video.published;
      video.ucid = kChannel;
      video.author = "Replayed";
      video.length_seconds = 60 + i;
      co_await Pavona::Database::ChannelVideos::insert(pool, video);
    }
  });
  // Videos 3 to 21 are after `since`; the newest 15 of them are 21 down to 7.
  for (int i = 21; i >= 7; --i) want.push_back("replay" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "x");
  const std::int64_t since = base + 2 * kDay + kDay / 2;

  TestSupport::ChildProcess stream = curl("?topics=" + kChannel + ",not-a-channel," + kOtherChannel + "," + kChannel +
                                          "&since=+" + std::to_string(since) + "+");
  ASSERT_TRUE(stream.wait_for_output(":keepalive ")) << stream.out() << stream.err();
  ASSERT_TRUE(stream.wait_for_output("\"" + want.back() + "\"")) << stream.out();
  drain(stream, 1000ms);
  const std::vector<Event> events = events_of(stream.out());
  ASSERT_EQ(events.size(), want.size()) << stream.out();
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].id, static_cast<int>(i));
    EXPECT_EQ(events[i].data.at("videoId").as_string(), want[i]);
    EXPECT_EQ(events[i].data.at("authorId").as_string(), kChannel);
  }
}

// A keep-alive block: ":keepalive ", the Unix time, an empty line.
TEST_F(EventStream, KeepAlivesCarryTheTime) {
  const std::int64_t before = now_seconds();
  TestSupport::ChildProcess stream = curl("");
  const std::optional<std::string> line = stream.wait_for_line(":keepalive ");
  ASSERT_TRUE(line) << stream.out();
  ASSERT_TRUE(stream.wait_for_output(*line + "\n\n")) << stream.out();
  const std::int64_t stamp = std::stoll(line->substr(11));
  EXPECT_GE(stamp, before - 1);
  EXPECT_LE(stamp, now_seconds() + 1);
  EXPECT_EQ(stream.out().find("id: "), std::string::npos);
}

// Live notifications: one for a topic of the stream becomes the video's event with its
// publication day; others write nothing and take no id. Topics come from a form body before
// the query, cut to the first 1000 distinct ones; a topic need not be a channel id.
TEST_F(EventStream, DeliversNotifiedVideosOfItsTopics) {
  const std::string video_id = recorded_video_id();
  if (video_id.empty()) GTEST_SKIP() << "no playable video was recorded";
  std::string topics = "topics=";
  for (int i = 0; i < 1500; ++i) topics += (i ? "," : "") + std::string("topic") + std::to_string(i);
  topics += ",topic5";
  TestSupport::ChildProcess stream = curl("?topics=topic1200", {"--data-binary", topics});
  ASSERT_TRUE(stream.wait_for_output(":keepalive ")) << stream.out() << stream.err();

  const std::int64_t published = 1700000000 + 4321;   // 2023-11-14 22:13:20 + 4321 s
  notify(payload("topic1200", video_id, published));  // beyond the first 1000
  notify(payload("elsewhere", video_id, published));  // not asked for
  notify(payload("topic999", video_id, published));
  ASSERT_TRUE(stream.wait_for_output("id: 0\n", 20s)) << stream.out() << server->process().out();
  notify(R"({"topic":"topic5","videoId":"abc"})");  // no "published": ends live delivery
  notify(payload("topic5", video_id, published));
  drain(stream, 2000ms);
  const std::vector<Event> events = events_of(stream.out());
  ASSERT_EQ(events.size(), 1u) << stream.out();
  EXPECT_EQ(events[0].id, 0);
  EXPECT_EQ(events[0].data.at("videoId").as_string(), video_id);
  EXPECT_EQ(events[0].data.at("published").as_int64(), published - published % kDay);
}

// HEAD answers the stream's headers and ends.
TEST_F(EventStream, HeadAnswersHeadersOnly) {
  HttpTest::Reply reply;
  std::string rest;
  TestSupport::run([&]() -> Task<void> {
    auto client = co_await HttpTest::Client::tcp(server->port());
    co_await client->send(std::string("HEAD /api/v1/auth/notifications?topics=x HTTP/1.1\r\nHost: localhost\r\n") +
                          "Cookie: SID=" + kSession + "\r\nConnection: close\r\n\r\n");
    reply = co_await client->read_reply(true);
    rest = co_await client->read_to_end();
  });
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/event-stream");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), "*");
  EXPECT_TRUE(rest.empty()) << rest;
}

// An account holds a bounded number of streams: one more is refused with a JSON error, while
// another account's stream still opens.
TEST_F(EventStream, AnAccountsStreamsAreBounded) {
  using Pavona::Routes::API::V1::Authenticated::kMaxStreamsPerAccount;
  const std::string session = "bounded-browser-session";
  ApiTest::add_account(*server, "bounded@example.com", {session});
  std::vector<TestSupport::ChildProcess> streams;
  for (std::size_t i = 0; i < kMaxStreamsPerAccount; ++i) streams.push_back(curl("", {}, session));
  for (TestSupport::ChildProcess& stream : streams)
    ASSERT_TRUE(stream.wait_for_output(":keepalive ")) << stream.out() << stream.err();
  const HttpTest::Reply refused = server->ask("GET", "/api/v1/auth/notifications", "Cookie: SID=" + session + "\r\n");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.header("Retry-After").value_or(""), "30");
  EXPECT_EQ(refused.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(refused.body, R"({"error":"Too many notification streams are open for this account"})");
  TestSupport::ChildProcess other = curl("");
  EXPECT_TRUE(other.wait_for_output(":keepalive ")) << other.out() << other.err();
}

// Streams of many accounts together hold at most half of the server's connections: one more is
// refused with 503 and Retry-After, while the places left still answer.
TEST(EventStreamShare, StreamsHoldAtMostHalfTheConnections) {
  constexpr int kShare = 3;
  StartupTest::ReadyServer server({}, {}, "enable_user_notifications: true\nmax_connections: 6\n");
  ApiTest::make_tables(server);
  for (int i = 0; i <= kShare; ++i)
    ApiTest::add_account(server, "share" + std::to_string(i) + "@example.com", {"share-session-" + std::to_string(i)});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/auth/notifications";
  std::vector<TestSupport::ChildProcess> streams;
  streams.reserve(kShare);
  for (int i = 0; i < kShare; ++i)
    streams.emplace_back(
        std::vector<std::string>{"curl", "-N", "-s", "-H", "Cookie: SID=share-session-" + std::to_string(i), url});
  for (TestSupport::ChildProcess& stream : streams)
    ASSERT_TRUE(stream.wait_for_output(":keepalive ")) << stream.out() << stream.err();
  const HttpTest::Reply refused =
      server.ask("GET", "/api/v1/auth/notifications", "Cookie: SID=share-session-" + std::to_string(kShare) + "\r\n");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("Retry-After").value_or(""), "30");
  EXPECT_EQ(refused.body, R"({"error":"Too many notification streams are open"})");
  EXPECT_EQ(server.ask("GET", "/api/v1/stats").status, 200);
}

TEST_F(EventStream, RefusesAnUnauthenticatedClient) {
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/auth/notifications?topics=x");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, R"({"error":"Request must be authenticated"})");
}

// Keep-alives a second apart instead of 20 to 30 seconds, so that a departure is noticed at once.
const StartupTest::EnvironmentOverrides kQuickKeepAlives = {{"NIMBREL_TEST_KEEPALIVE_INTERVAL", "1"}};

// A client that leaves is noticed at the next keep-alive: its listener is withdrawn. The job
// says at debug level how many listeners it holds.
TEST(EventStreamDeparture, AClientThatLeavesIsWithdrawnAtTheNextKeepAlive) {
  StartupTest::ReadyServer server(kQuickKeepAlives, {}, "enable_user_notifications: true\nlog_level: Debug\n");
  ApiTest::make_tables(server);
  ApiTest::add_account(server, kEmail, {kSession});
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/auth/notifications?topics=" + kOtherChannel;
  TestSupport::ChildProcess stream({"curl", "-N", "-s", "-H", std::string("Cookie: SID=") + kSession, url});
  ASSERT_TRUE(stream.wait_for_output(":keepalive ")) << stream.out() << stream.err();
  ASSERT_TRUE(server.process().wait_for_output("NotificationJob: 1 listeners")) << server.process().out();
  stream.signal(SIGKILL);
  stream.wait();
  ASSERT_TRUE(server.process().wait_for_output("NotificationJob: 0 listeners", 35s)) << server.process().out();
  EXPECT_EQ(server.process().out().find("Exception"), std::string::npos) << server.process().out();
}

// More streams than the notification job's queue of registrations holds at once: every one
// opens, and once their clients have left every listener is withdrawn and the server goes on.
TEST(EventStreamDeparture, ManyStreamsOpenAndAreWithdrawn) {
  constexpr int kStreams = 40;
  constexpr int kAccounts = 3;
  static_assert(kStreams <= kAccounts * Pavona::Routes::API::V1::Authenticated::kMaxStreamsPerAccount);
  StartupTest::ReadyServer server(kQuickKeepAlives, {}, "enable_user_notifications: true\nlog_level: Debug\n");
  ApiTest::make_tables(server);
  for (int i = 0; i < kAccounts; ++i)
    ApiTest::add_account(server, "many" + std::to_string(i) + "@example.com", {"many-session-" + std::to_string(i)});
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/auth/notifications?topics=" + kOtherChannel;
  std::vector<TestSupport::ChildProcess> streams;
  streams.reserve(kStreams);
  for (int i = 0; i < kStreams; ++i)
    streams.emplace_back(std::vector<std::string>{"curl", "-N", "-s", "-H",
                                                  "Cookie: SID=many-session-" + std::to_string(i % kAccounts), url});
  for (TestSupport::ChildProcess& stream : streams)
    ASSERT_TRUE(stream.wait_for_output(":keepalive ")) << stream.out() << stream.err();
  ASSERT_TRUE(server.process().wait_for_output("NotificationJob: " + std::to_string(kStreams) + " listeners"))
      << server.process().out();
  for (TestSupport::ChildProcess& stream : streams) stream.signal(SIGKILL);
  for (TestSupport::ChildProcess& stream : streams) stream.wait();
  ASSERT_TRUE(server.process().wait_for_output("NotificationJob: 0 listeners", 45s))
      << server.process().out() << server.process().err();
  EXPECT_EQ(server.ask("GET", "/api/v1/stats").status, 200);
  EXPECT_EQ(server.process().out().find("Exception"), std::string::npos) << server.process().out();
}

}  // namespace
