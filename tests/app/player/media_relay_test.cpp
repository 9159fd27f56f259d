/*
 * Runs the media relay against a loopback server that plays the media host. A test posts a message
 * as the page would, the relay checks it and starts a transfer through its session pool, and the
 * events it sends back are collected in a RecordingSink. Network work advances on the GLib main
 * loop, so tests wait with waitFor, whereas refusals and transfer counts can be read straight
 * after a call. To stage another answer, a test replaces answer_ before posting.
 */
#include "app/player/media_relay.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "tests/app/loopback_server.hpp"

using namespace Nimbrel;
using NimbrelTest::LoopbackServer;

namespace {

const std::string kHost = "rr1---sn-a.googlevideo.com";

struct Event {
  std::string document, id, event;
  boost::json::object fields;
};

// Keeps the events in order of delivery. The fields arrive as JSON text and are parsed on arrival,
// so a payload that is not a JSON object throws here.
class RecordingSink final : public MediaEventSink {
 public:
  void deliver(const std::string& document, const std::string& id, const std::string& event,
               const std::string& fields) override {
    events.push_back({document, id, event, boost::json::parse(fields).as_object()});
  }
  std::vector<Event> events;
  // A transfer ends with either load or error; headers and data do not count as an end.
  bool ended(const std::string& id) const {
    for (auto& e : events) {
      if (e.id == id && (e.event == "load" || e.event == "error")) return true;
    }
    return false;
  }
};

// The pattern repeats after 251 bytes, a prime, so pieces that are lost, swapped or shifted by a
// power of two do not match by accident.
std::string bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 % 251);
  return s;
}

class MediaRelay : public ::testing::Test {
 protected:
  MediaRelay() {
    // The handler looks up answer_ at each request, so a test may replace it after the fixture is
    // built.
    server_.handle("/videoplayback", [this](const LoopbackServer::Request& request) { return answer_(request); });
    makeRelay({});
  }

  // Builds the relay from the given options, replacing any earlier one. Tests that need their own
  // time limits call it again before posting; the options are taken by value because connectTo is
  // filled in here.
  void makeRelay(MediaSessionPool::Options options) {
    // The relay decides on the media host's address; the bytes come from the loopback server.
    options.connectTo = [port = server_.port()](const Platform::Url& url) {
      return "http://127.0.0.1:" + std::to_string(port) + url.path() + (url.query() ? "?" + *url.query() : "");
    };
    relay_ = std::make_unique<NativeMediaRelay>(std::make_shared<MediaSessionPool>(options));
    relay_->signal_geo_restricted_forbidden().connect(
        [this](const std::string& region) { regions_.push_back(region); });
  }

  // The JSON is put together without escaping, so the arguments must not contain quotes or
  // backslashes. The host item goes last in the target, and the relay takes it out again before
  // asking upstream.
  void post(const std::string& id, const std::string& range, const std::string& query = "itag=18",
            const std::string& action = "send") {
    std::string target = "/videoplayback?" + query + "&host=" + kHost;
    relay_->receive(R"({"document":"doc","id":")" + id + R"(","action":")" + action + R"(","target":")" + target +
                        R"(","range":")" + range + R"("})",
                    origin_, sink_);
  }
  // The ticker gives the main loop something to dispatch every 10 ms, so done is evaluated again
  // even when no network event arrives; the tests that count turns depend on this. It keeps
  // repeating until it is removed, hence the g_source_remove at the end.
  void waitFor(const std::function<bool()>& done) {
    guint ticker = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    Platform::iterateMainLoopUntil(done);
    g_source_remove(ticker);
  }
  // Joins the data events of one transfer in order of arrival. Each piece is decoded by itself, so
  // each must be complete base64; the decoded buffer belongs to the caller and is freed.
  std::string received(const std::string& id) const {
    std::string all;
    for (auto& e : sink_->events) {
      if (e.id != id || e.event != "data") continue;
      gsize length = 0;
      guchar* decoded = g_base64_decode(std::string(e.fields.at("data").as_string()).c_str(), &length);
      all.append(reinterpret_cast<char*>(decoded), length);
      g_free(decoded);
    }
    return all;
  }
  // Searches from the newest event backwards. The reference points into the sink's vector and must
  // not be kept across further deliveries, which may move the elements.
  const Event& last(const std::string& id) const {
    for (auto it = sink_->events.rbegin(); it != sink_->events.rend(); ++it) {
      if (it->id == id) return *it;
    }
    throw std::runtime_error("no event for " + id);
  }

  // Members are destroyed in reverse order: the relay goes first, while the sink, the regions its
  // signal handler writes to and the server still exist.
  LoopbackServer server_;
  std::string media_ = bytes(300000);
  // The default answer serves the requested slice as a 206. For bytes=1000-200999 it cuts 200000
  // bytes from offset 1000 and names the same bounds and the total of 300000 in Content-Range.
  std::function<LoopbackServer::Reply(const LoopbackServer::Request&)> answer_ =
      [this](const LoopbackServer::Request& r) {
        LoopbackServer::Reply reply;
        reply.status = 206;
        reply.contentType = "video/mp4";
        auto range = r.header("Range").value_or("");
        std::size_t first = 0, lastByte = 0;
        std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &lastByte);
        reply.body = media_.substr(first, lastByte - first + 1);
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(lastByte) +
                                                      "/" + std::to_string(media_.size())});
        return reply;
      };
  // An origin the relay accepts: the main frame, the local server's address and port, and an embed
  // page. The tests for dropped messages change one part of it at a time.
  MediaMessageOrigin origin_{true, "http", "127.0.0.1", 38473, "http://127.0.0.1:38473/embed/M4gD1WSo5mA"};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::vector<std::string> regions_;
  std::unique_ptr<NativeMediaRelay> relay_;
};

TEST_F(MediaRelay, RangeArrivesAsHeadersThenBase64PiecesThenLoad) {
  post("r1", "bytes=1000-200999");
  waitFor([&] { return sink_->ended("r1"); });
  ASSERT_EQ(sink_->events.front().event, "headers");
  EXPECT_EQ(sink_->events.front().fields.at("status").to_number<int>(), 206);
  EXPECT_EQ(sink_->events.front().fields.at("length").to_number<int>(), 200000);
  EXPECT_EQ(sink_->events.front().fields.at("range").as_string(), "bytes 1000-200999/300000");
  EXPECT_EQ(received("r1"), media_.substr(1000, 200000));
  EXPECT_EQ(last("r1").event, "load");
  // The range reaches the media host unchanged.
  EXPECT_EQ(server_.requests().at(0).header("Range"), "bytes=1000-200999");
  EXPECT_EQ(server_.requests().at(0).query, "itag=18") << "the host item is not sent upstream";
  EXPECT_EQ(relay_->transferCount(), 0u);
}

// An answer the relay must turn down for bytes=0-99, which asks for exactly 100 bytes.
struct RefusedAnswer {
  std::string name;
  unsigned status;
  std::string body;
  bool chunked = false;
};

void PrintTo(const RefusedAnswer& c, std::ostream* out) { *out << c.name; }

class RefusedAnswers : public MediaRelay, public ::testing::WithParamInterface<RefusedAnswer> {};

TEST_P(RefusedAnswers, EndAsFailuresThatAreNotRetried) {
  answer_ = [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = GetParam().status;
    reply.body = GetParam().body;
    reply.chunked = GetParam().chunked;
    return reply;
  };
  post("r", "bytes=0-99");
  waitFor([&] { return sink_->ended("r"); });
  // The refusal has to come before anything is passed on, so the single event is the error itself.
  ASSERT_EQ(sink_->events.size(), 1u) << "no headers and no data";
  EXPECT_EQ(sink_->events[0].event, "error");
  EXPECT_EQ(sink_->events[0].fields.at("reason").as_string(), "network or response failure");
  EXPECT_EQ(sink_->events[0].fields.at("retryable").as_bool(), false);
}

// One body is 101 bytes for a range of 100, one has the right size but is chunked and so declares
// no length, and one carries status 403.
INSTANTIATE_TEST_SUITE_P(Answers, RefusedAnswers,
                         // (The loopback server turns a whole answer to a range request into a 206
                         // itself, so a plain 200 cannot be staged with it.)
                         ::testing::Values(RefusedAnswer{"longer_than_the_range", 206, std::string(101, 'a')},
                                           RefusedAnswer{"without_length", 206, std::string(100, 'a'), true},
                                           RefusedAnswer{"forbidden", 403, "no"}));

TEST_F(MediaRelay, ForbiddenRegionLockedStreamIsReportedOnce) {
  answer_ = [](const LoopbackServer::Request&) { return LoopbackServer::Reply{403, {}, "no", "text/plain"}; };
  post("r", "bytes=0-99", "itag=18&gcr=%20de%20");
  waitFor([&] { return sink_->ended("r"); });
  // Comparing the whole list checks both that the signal fired once and that the region arrived
  // trimmed and upper-cased.
  EXPECT_EQ(regions_, std::vector<std::string>{"DE"});
}

TEST_F(MediaRelay, RedirectLeavingTheMediaHostsIsNotFollowed) {
  answer_ = [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 302;
    reply.headers.push_back({"Location", "https://example.org/videoplayback?itag=18"});
    return reply;
  };
  post("r", "bytes=0-99");
  waitFor([&] { return sink_->ended("r"); });
  // connectTo sends whatever address it is given to the loopback server, so a followed redirect
  // would show up here as a second request.
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(last("r").event, "error");
}

TEST_F(MediaRelay, AtMostEightTransfersRunAndAbortSendsNothing) {
  // Answers that hang keep the transfers running, so the counts below do not depend on timing.
  answer_ = [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.hang = true;
    return reply;
  };
  for (int i = 0; i < 8; ++i) post("r" + std::to_string(i), "bytes=0-9");
  // The main loop has not run yet: a transfer takes its place in the table during receive itself.
  EXPECT_EQ(relay_->transferCount(), 8u);
  EXPECT_TRUE(sink_->events.empty());
  post("r8", "bytes=0-9");
  EXPECT_EQ(last("r8").fields.at("reason").as_string(), "invalid request");
  // An abort finds its transfer by document and id, so the empty range does not matter. The place
  // is free as soon as the call returns.
  post("r0", "", "itag=18", "abort");
  EXPECT_EQ(relay_->transferCount(), 7u);
  post("r8", "bytes=0-9");
  EXPECT_EQ(relay_->transferCount(), 8u) << "a slot is free again";
  post("r8", "bytes=0-9");
  EXPECT_EQ(last("r8").fields.at("reason").as_string(), "invalid request") << "the same document and id twice";
  std::size_t events = sink_->events.size();
  // Seven transfers besides the aborted one must have reached the server first, so that the
  // cancellation meets requests that are really under way.
  waitFor([&] { return server_.heldCount() >= 7; });
  relay_->cancelAll();
  EXPECT_EQ(relay_->transferCount(), 0u);
  // Ten bytes is the right length for bytes=0-9, so these late answers would be delivered as
  // successes if a cancelled transfer still listened.
  server_.answerHeld(LoopbackServer::Reply{206, {}, "0123456789", "video/mp4"});
  // Two hundred turns of the loop give the late answers time to arrive before the events are
  // counted again.
  int turns = 200;
  waitFor([&] { return --turns <= 0; });
  EXPECT_EQ(sink_->events.size(), events) << "cancelled transfers send no events";
}

struct TimeLimits {
  const char* name;
  int requestMs;
  int resourceMs;
};

class TimeLimit : public MediaRelay, public ::testing::WithParamInterface<TimeLimits> {};

// A media host that never answers: whichever limit comes first ends the transfer as a
// network failure the page may retry, and the transfer leaves the table.
TEST_P(TimeLimit, EndsASilentTransferAsARetryableFailure) {
  // The fixture's relay has its limits already, so a new one is made before the post.
  MediaSessionPool::Options options;
  options.requestTimeout = std::chrono::milliseconds(GetParam().requestMs);
  options.resourceTimeout = std::chrono::milliseconds(GetParam().resourceMs);
  makeRelay(options);
  answer_ = [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.hang = true;
    return reply;
  };
  post("r", "bytes=0-9");
  waitFor([&] { return sink_->ended("r"); });
  EXPECT_EQ(last("r").event, "error");
  EXPECT_EQ(last("r").fields.at("reason").as_string(), "network or response failure");
  EXPECT_TRUE(last("r").fields.at("retryable").as_bool());
  EXPECT_EQ(relay_->transferCount(), 0u);
  // This answer comes when the transfer is already gone; it lets the server finish the request it
  // still holds.
  server_.answerHeld(LoopbackServer::Reply{206, {}, "0123456789", "video/mp4"});
}

// Each row makes one limit 300 ms and leaves the other at a minute, so the one that fires is
// known. GoogleTest allows just letters, digits and underscores in the names the lambda returns.
INSTANTIATE_TEST_SUITE_P(Limits, TimeLimit,
                         ::testing::Values(TimeLimits{"AnswerNotBegun", 300, 60'000},
                                           TimeLimits{"TransferTooLong", 60'000, 300}),
                         [](const auto& info) { return info.param.name; });

// A transfer that ends in time is not touched by its limits afterwards.
TEST_F(MediaRelay, LimitsOfAFinishedTransferDoNothing) {
  MediaSessionPool::Options options;
  options.requestTimeout = std::chrono::milliseconds(200);
  options.resourceTimeout = std::chrono::milliseconds(300);
  makeRelay(options);
  post("r", "bytes=0-9");
  waitFor([&] { return sink_->ended("r"); });
  EXPECT_EQ(last("r").event, "load");
  const std::size_t events = sink_->events.size();
  // Sixty turns of at least 10 ms each last 600 ms or more, well past both the 200 ms and the 300
  // ms limit. The sleep matters, as turns of a busy loop could be over much sooner.
  int turns = 60;
  waitFor([&] { return g_usleep(10'000), --turns <= 0; });
  EXPECT_EQ(sink_->events.size(), events);
}

TEST_F(MediaRelay, MessagesOfOtherFramesOrPagesAreDroppedSilently) {
  // Each origin differs from the accepted one in a single part: a subframe, another port, or a
  // watch page in place of an embed page.
  for (const MediaMessageOrigin& origin :
       {MediaMessageOrigin{false, "http", "127.0.0.1", 38473, origin_.frameURL},
        MediaMessageOrigin{true, "http", "127.0.0.1", 8080, origin_.frameURL},
        MediaMessageOrigin{true, "http", "127.0.0.1", 38473,
                           std::string("http://127.0.0.1:38473/watch?v=M4gD1WSo5mA")}}) {
    origin_ = origin;
    post("r", "bytes=0-9");
  }
  origin_.mainFrame = true;
  origin_.originPort = 38473;
  origin_.frameURL = "http://127.0.0.1:38473/embed/M4gD1WSo5mA";
  // The origin is right again, but the number makes the message unreadable as a whole, so it is
  // dropped without an answer instead of being reported as an invalid request.
  relay_->receive(R"({"document":"doc","id":"r","action":"send","n":1})", origin_, sink_);
  EXPECT_TRUE(sink_->events.empty());
  EXPECT_EQ(relay_->transferCount(), 0u);
}

TEST_F(MediaRelay, InvalidRequestsAreAnswered) {
  // These messages parse and come from the accepted origin, so the page gets an answer. The faults
  // are an unknown action, a missing target, an absolute target, a range one byte over 64 MiB and
  // a reversed range.
  relay_->receive(R"({"document":"doc","id":"a","action":"fetch"})", origin_, sink_);
  relay_->receive(R"({"document":"doc","id":"b","action":"send","range":"bytes=0-1"})", origin_, sink_);
  relay_->receive(R"({"document":"doc","id":"c","action":"send","target":"http://127.0.0.1:38473/videoplayback?host=)" +
                      kHost + R"(","range":"bytes=0-1"})",
                  origin_, sink_);
  post("d", "bytes=0-67108864");
  post("e", "bytes=5-4");
  ASSERT_EQ(sink_->events.size(), 5u);
  for (auto& e : sink_->events) {
    EXPECT_EQ(e.event, "error");
    // The comparison covers the whole object: unlike a network failure, an invalid request carries
    // no retryable field.
    EXPECT_EQ(e.fields, (boost::json::object{{"reason", "invalid request"}}));
  }
}

TEST_F(MediaRelay, ShutDownIsFinal) {
  relay_->shutDown();
  // A second shutdown must do no harm. Afterwards a valid request is not even answered with an
  // error.
  relay_->shutDown();
  post("r", "bytes=0-9");
  EXPECT_TRUE(sink_->events.empty());
  EXPECT_TRUE(relay_->closed());
}

}  // namespace
