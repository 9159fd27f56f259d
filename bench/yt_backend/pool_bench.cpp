// Small requests through a pool of kept-alive HTTPS clients against a loopback fake, beside
// curl making the same requests (--parallel, keep-alive) to the same fake. Both report
// requests per second; run.sh prints the ratio.
//
// The fake answers on its own thread, so the client side has the loop thread to itself, as
// curl has its own process.
#include "server/base/config/config.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/net/host_overrides.hpp"
#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Pavona::Core::Task;

namespace {

constexpr int kRequests = 10'000;
// Content-Length must equal the length of the body, here 2 for "ok". Without a "Connection: close"
// header an HTTP/1.1 client may keep the connection for its next request.
constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

// Both benchmarks take their parallelism from here, so the pool's size and curl's --parallel-max
// agree within one run.
int lanes() {
  const char* text = std::getenv("BENCH_LANES");
  return text ? std::atoi(text) : 8;
}

// Answers one connection until the peer closes it or an error comes. The stream is taken by value,
// so the coroutine owns it and the socket closes when the coroutine ends; as_tuple turns errors
// into values, so a closed connection ends the loop without an exception.
Task<void> serve(asio::ssl::stream<tcp::socket> stream) {
  constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
  auto [handshake] = co_await stream.async_handshake(asio::ssl::stream_base::server, kAwait);
  if (handshake) co_return;
  std::string buffer;
  while (true) {
    auto [ec, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n", kAwait);
    if (ec) co_return;
    // `n` counts the bytes up to and including the blank line that ends a request's head. The read
    // may have fetched more than that, so only these bytes go and the start of a following request
    // stays in the buffer. Requests are expected to have no body.
    buffer.erase(0, n);
    auto [wec, written] = co_await asio::async_write(stream, asio::buffer(kAnswer), kAwait);
    if (wec) co_return;
  }
}

Task<void> accept_all(tcp::acceptor& acceptor, asio::ssl::context& tls, std::atomic<int>& accepted) {
  while (true) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // Counted on the server's thread and read from the benchmark's thread, hence the atomic.
    ++accepted;
    // Sends each small answer at once, so Nagle's algorithm does not add delays to the measured
    // round trips.
    socket.set_option(tcp::no_delay(true));
    // Each connection gets its own coroutine on the same executor, so the accept loop goes on to
    // the next connection without waiting for this one to end.
    asio::co_spawn(acceptor.get_executor(), serve(asio::ssl::stream<tcp::socket>(std::move(socket), tls)),
                   asio::detached);
  }
}

// The fake origin: www.youtube.com on a loopback port, on its own thread.
class FakeServer {
 public:
  // The order matters: the socket listens before the constructor returns, so port() is known and
  // early connections queue, and the accept coroutine is spawned before the thread starts, because
  // io_context::run returns at once when it has no work.
  FakeServer() : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
    // The certificate carries the name that the clients ask for and comes from the test CA whose
    // file both clients are given, so they can verify it as they would the real host's.
    TestSupport::IssuedCert cert = TestSupport::TestCA::instance().issue({"www.youtube.com"});
    tls_.use_certificate_chain_file(cert.cert_file);
    tls_.use_private_key_file(cert.key_file, asio::ssl::context::pem);
    // Port 0 lets the system choose a free port; port() reads the chosen one back.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    asio::co_spawn(io_, accept_all(acceptor_, tls_, accepted_), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return although connections are still open. The join must come before the
  // members go, since the thread uses them and destroying a joinable std::thread terminates the
  // process.
  ~FakeServer() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

 private:
  // Members are destroyed in reverse order, so the acceptor goes before the io_context it belongs
  // to, and the counter and the context outlive the objects that refer to them.
  std::atomic<int> accepted_ = 0;
  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// One fake serves both benchmarks and starts at the first call. Its count of connections therefore
// runs on across them, and each benchmark reports a difference.
FakeServer& server() {
  static FakeServer fake;
  return fake;
}

Task<void> get(Pavona::HttpClient::Client& client, std::string& out) {
  Pavona::HttpClient::Request request;
  request.target = "/x";
  Pavona::HttpClient::Response response = co_await client.exec(request);
  // The body is read to its end within the pool's callback, because a kept-alive connection can
  // carry the next request only after the previous answer has been consumed.
  out = co_await response.read_body(1024);
}

// Shared by the lanes of one run. Plain integers suffice because the lanes are coroutines on one
// loop thread and change them only between suspension points.
struct Lanes {
  int remaining = kRequests;
  int running = 0;
  int failed = 0;
  Pavona::Core::Event done;
};

Task<void> lane(Pavona::YtBackend::YoutubeConnectionPool& pool, Lanes& lanes) {
  std::string body;
  // The callback refers to `body` in this coroutine's frame, which stays alive across the co_await
  // that uses it.
  Pavona::YtBackend::YoutubeConnectionPool::Request request = [&body](Pavona::HttpClient::Client& client) {
    return get(client, body);
  };
  while (lanes.remaining > 0) {
    // Claimed before the first suspension, so no two lanes take the same request and exactly
    // kRequests are made whatever the number of lanes; a faster lane simply takes more of them.
    --lanes.remaining;
    try {
      co_await pool.client(request);
    } catch (const std::exception&) {
      // A failed request is counted and not repeated, so it still uses up one of the kRequests.
      ++lanes.failed;
    }
  }
  if (--lanes.running == 0) lanes.done.notify_all();
}

Task<int> run_requests(Pavona::YtBackend::YoutubeConnectionPool& pool, int count) {
  Lanes state;
  // Set to the full count before any lane is spawned, so a lane that ends early cannot bring it to
  // zero while others have yet to start.
  state.running = count;
  for (int i = 0; i < count; ++i) Pavona::Core::spawn(lane(pool, state), "bench lane");
  // The count is tested before each wait, so lanes that have all finished already are not waited
  // for.
  while (state.running > 0) {
    bool woken = co_await state.done.wait(Pavona::Core::after(std::chrono::seconds(120)));
    if (!woken) break;
  }
  co_return state.failed;
}

void PoolRequests(benchmark::State& state) {
  Pavona::Config config;
  config.pool_size = lanes();
  Pavona::set_config(config);
  Pavona::Net::HostOverrides overrides({{"www.youtube.com", std::nullopt, {"127.0.0.1", server().port()}}},
                                       TestSupport::TestCA::instance().ca_file());
  // The override is installed as a pointer to a local object, so it must be taken out again before
  // this function returns.
  Pavona::YtBackend::set_client_resolution(&overrides);
  Pavona::YtBackend::YoutubeConnectionPool pool(Pavona::Web::Url::parse("https://www.youtube.com"), config.pool_size);
  // The connections are opened once, as a long-running server has them.
  TestSupport::run([&]() { return run_requests(pool, config.pool_size); });
  int failed = 0;
  // Taken after the untimed run, so "connections" counts only those opened during the measurement;
  // 0 means that every timed request used a kept one.
  const int connections_before = server().accepted();
  for (auto _ : state) failed += TestSupport::run([&]() { return run_requests(pool, config.pool_size); });
  state.counters["failed"] = failed;
  state.counters["connections"] = server().accepted() - connections_before;
  // The library multiplies the value by the iterations and divides by the time: 5 iterations of
  // 10,000 requests in 2 seconds give 25,000 per second.
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(kRequests), benchmark::Counter::kIsIterationInvariantRate);
  Pavona::YtBackend::set_client_resolution(nullptr);
}
BENCHMARK(PoolRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// curl with N transfers at a time over kept-alive connections, the same URLs and trust anchor.
void CurlRequests(benchmark::State& state) {
  const std::uint16_t port = server().port();
  const std::string url = "https://www.youtube.com:" + std::to_string(port) + "/x";
  const std::string list = TestSupport::TestCA::instance().ca_file() + ".curl";
  {
    // The inner scope closes the file, and so flushes it, before curl reads it. Each URL has its
    // own output line because curl pairs outputs with URLs one by one.
    std::ofstream out(list);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  const std::vector<std::string> command = {"curl",
                                            "--silent",
                                            "--no-progress-meter",
                                            "--show-error",
                                            "--fail",
                                            "--parallel",
                                            "--parallel-max",
                                            std::to_string(lanes()),
                                            "--cacert",
                                            TestSupport::TestCA::instance().ca_file(),
                                            "--resolve",
                                            "www.youtube.com:" + std::to_string(port) + ":127.0.0.1",
                                            "--config",
                                            list};
  const int connections_before = server().accepted();
  // Each iteration starts a new curl, so its start and its TLS handshakes are inside the measured
  // time, and its connections add up: 8 kept connections in each of 5 iterations make 40.
  for (auto _ : state) {
    TestSupport::ChildProcess::Options options;
    options.output = TestSupport::ChildProcess::Stream::inherit;
    options.error = TestSupport::ChildProcess::Stream::inherit;
    TestSupport::ChildProcess curl(command, options);
    if (curl.wait(std::chrono::minutes(5)) != 0) state.SkipWithError("curl failed");
  }
  state.counters["connections"] = server().accepted() - connections_before;
  std::remove(list.c_str());
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(kRequests), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time is needed here, since the transfers run in a child process whose work does not
// show in this process's CPU time.
BENCHMARK(CurlRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
