/*
 * Relays answers of the fake media host through proxy_file and checks what comes out at the far
 * end. Collector stands in for the client connection: the fixture binds response_ to it, relay()
 * fetches a target with the HTTP client and hands the answer to proxy_file, and the bytes end up
 * in output_.data. A test registers its resource or path on media_ first, calls relay(), then
 * reads the collector. Since output_ belongs to the fixture, two relays in one test add to the
 * same data and counters.
 */
#include "server/web/media/proxy_file.hpp"

#include "server/platform/http_client/client.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/router.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Pavona::Core::Task;
using TestSupport::FakeMedia;

// The bottom of an answer's output: keeps what reaches the client and how often it was sent.
class Collector : public Pavona::Http::Output {
 public:
  void write(std::string_view bytes) override {
    // Once closed_ is set, a write fails the way a lost connection would; this is how the relay
    // learns that the client is gone.
    if (closed_) throw Pavona::Http::IoError("Closed stream");
    pending_ += bytes.size();
    data.append(bytes);
  }
  Task<void> flush() override {
    // pending_ holds the bytes written since the last flush, so it must be measured before it is
    // cleared. Bytes that are never flushed do not count towards largest_send.
    if (pending_ > largest_send) largest_send = pending_;
    pending_ = 0;
    ++flushes;
    // The flush that reaches the limit still succeeds; only the writes after it throw.
    if (gone_after_flushes && flushes >= *gone_after_flushes) closed_ = true;
    co_return;
  }
  Task<void> close() override {
    closed_ = true;
    co_return;
  }
  bool closed() const override { return closed_; }

  std::string data;
  int flushes = 0;
  std::size_t largest_send = 0;
  // Number of flushes after which the client disappears; unset means it stays until close().
  std::optional<int> gone_after_flushes;

 private:
  std::size_t pending_ = 0;
  bool closed_ = false;
};

class ProxyFileTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so media_ exists before overrides_ is taken from it,
  // and the request, response and router before context_.
  ProxyFileTest() : overrides_(media_.host_overrides()), context_(request_, response_, router_) {
    response_.reset(output_);
  }

  // GETs `target` from the fake and copies the answer's body with proxy_file.
  std::int64_t relay(const std::string& target, const std::string& accept_encoding = "") {
    return TestSupport::run([&]() -> Task<std::int64_t> {
      Pavona::HttpClient::Client client(FakeMedia::hosts().front(), 443, true, overrides_);
      Pavona::HttpClient::Request request;
      request.target = target;
      if (!accept_encoding.empty()) request.headers.set("Accept-Encoding", accept_encoding);
      Pavona::HttpClient::Response answer = co_await client.exec(request);
      const std::int64_t count = co_await Pavona::Helpers::proxy_file(answer, context_);
      co_return count;
    });
  }

  FakeMedia media_;
  Pavona::Net::HostOverrides overrides_;
  Collector output_;
  Pavona::Http::Router router_;
  Pavona::Http::Request request_;
  Pavona::Http::Response response_;
  Pavona::Http::Context context_;
};

TEST_F(ProxyFileTest, CopiesABodyByteForByteInBoundedSends) {
  media_.add_resource("a", TestSupport::media_resource(100000));
  EXPECT_EQ(relay("/videoplayback?id=a"), 100000);
  EXPECT_EQ(output_.data, FakeMedia::pattern(0, 100000));
  // Sent as it arrives: never the whole body at once, and never much past the buffer size.
  EXPECT_GE(output_.flushes, 3);
  // A single send of the whole body would make largest_send exactly 100000, hence the strict
  // comparison.
  EXPECT_LT(output_.largest_send, 100000u);
}

TEST_F(ProxyFileTest, EmptyAndBodilessAnswersWriteNothing) {
  media_.add_path("/empty", [](const FakeMedia::Request&) { return FakeMedia::Answer{200, {}, "", false}; });
  media_.add_path("/not-modified", [](const FakeMedia::Request&) {
    return FakeMedia::Answer{304, {{"ETag", "\"1\""}}, "", false};
  });
  EXPECT_EQ(relay("/empty"), 0);
  EXPECT_EQ(relay("/not-modified"), 0);
  // Both relays wrote to the same output_, so one check covers the two answers.
  EXPECT_EQ(output_.data, "");
  EXPECT_FALSE(response_.body_written());
}

TEST_F(ProxyFileTest, ChunkedBodyArrivesWithoutFraming) {
  media_.add_resource("c", TestSupport::media_resource(70000, [](TestSupport::MediaResource& r) { r.chunked = true; }));
  EXPECT_EQ(relay("/videoplayback?id=c"), 70000);
  // Chunk sizes or line ends left in the body would make the data longer than the pattern and
  // break this comparison.
  EXPECT_EQ(output_.data, FakeMedia::pattern(0, 70000));
}

TEST_F(ProxyFileTest, CodedBodyIsRelayedAsItCame) {
  // Bytes under a gzip label that do not even decode: decoding or coding them again would
  // change or refuse them. The literal's `s` keeps the bytes after the NUL.
  using namespace std::string_literals;
  const std::string coded = "\x1f\x8b\x08\x00 not really gzip \xff\xfe"s;
  // The handler reads coded by reference, so the relay has to run while this local is alive.
  media_.add_path("/coded", [&](const FakeMedia::Request&) {
    return FakeMedia::Answer{200, {{"Content-Encoding", "gzip"}}, coded, false};
  });
  EXPECT_EQ(relay("/coded", "gzip"), static_cast<std::int64_t>(coded.size()));
  EXPECT_EQ(output_.data, coded);
}

TEST_F(ProxyFileTest, StopsReadingWhenTheClientIsGone) {
  media_.add_resource("big", TestSupport::media_resource(4'000'000));
  // The second flush closes the collector, the next write throws IoError, and that error has to
  // come out of proxy_file and relay() unchanged.
  output_.gone_after_flushes = 2;
  EXPECT_THROW(relay("/videoplayback?id=big"), Pavona::Http::IoError);
  // Far below the 4,000,000 bytes on offer: the relay stopped early instead of draining the
  // upstream.
  EXPECT_LT(output_.data.size(), 1'000'000u);
}

}  // namespace
