// The media relay against a direct download of the same byte ranges from the same loopback
// server, in one run. The relay's figure includes its worker threads, the Base64 encoding of
// every piece and the events delivered on the main loop (to a sink that only counts them).
#include "app/player/media_relay.hpp"

#include <benchmark/benchmark.h>
#include <libsoup/soup.h>

#include "tests/app/loopback_server.hpp"

#include <cstdio>

using namespace Nimbrel;
using NimbrelTest::LoopbackServer;

namespace {

constexpr std::size_t kMediaBytes = 8 << 20;
// Must divide the media size evenly, or the last range would reach past the end. Here it makes
// eight requests a pass.
constexpr std::size_t kRangeBytes = 1 << 20;

// Needs no lock, because events arrive on the main loop's thread, where waitLoop also reads the
// count. An error ends a request just as a load does, so a failure cannot leave the wait hanging.
class CountingSink final : public MediaEventSink {
 public:
  void deliver(const std::string&, const std::string&, const std::string& event, const std::string& fields) override {
    if (event == "data") bytes += fields.size();
    if (event == "load" || event == "error") ++ended;
  }
  std::size_t bytes = 0;
  int ended = 0;
};

// Built on first use and kept until the program exits. The media string is static too, so the
// handler can use it without a capture.
LoopbackServer& server() {
  static LoopbackServer* instance = [] {
    auto* s = new LoopbackServer;
    static std::string media(kMediaBytes, 'm');
    s->handle("/videoplayback", [](const LoopbackServer::Request& r) {
      LoopbackServer::Reply reply;
      reply.status = 206;
      reply.contentType = "video/mp4";
      std::size_t first = 0, last = 0;
      // Both ends of a range are inclusive, hence the 1 added below: bytes=1048576-2097151 yields
      // 1,048,576 bytes.
      std::sscanf(r.header("Range").value_or("").c_str(), "bytes=%zu-%zu", &first, &last);
      reply.body = media.substr(first, last - first + 1);
      return reply;
    });
    return s;
  }();
  return *instance;
}

void waitLoop(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void relay(benchmark::State& state) {
  MediaSessionPool::Options options;
  // Sends every platform address to the loopback server, keeping path and query and replacing
  // scheme, host and port.
  options.connectTo = [port = server().port()](const Platform::Url& url) {
    return "http://127.0.0.1:" + std::to_string(port) + url.path() + "?" + url.query().value_or("");
  };
  auto pool = std::make_shared<MediaSessionPool>(options);
  MediaMessageOrigin origin{true, "http", "127.0.0.1", 38473, "http://127.0.0.1:38473/embed/M4gD1WSo5mA"};
  for (auto _ : state) {
    // Each pass gets a new relay and sink, while the session pool is shared by all passes.
    NativeMediaRelay relay(pool);
    auto sink = std::make_shared<CountingSink>();
    int sent = 0;
    for (std::size_t first = 0; first < kMediaBytes; first += kRangeBytes) {
      // Builds one message per range, numbered from 0: the second has id 1 and range
      // bytes=1048576-2097151.
      relay.receive(R"({"document":"d","id":")" + std::to_string(sent++) +
                        R"(","action":"send","target":"/videoplayback?itag=18&host=rr1---sn-a.googlevideo.com",)"
                        R"("range":"bytes=)" +
                        std::to_string(first) + "-" + std::to_string(first + kRangeBytes - 1) + R"("})",
                    origin, sink);
    }
    waitLoop([&] { return sink->ended == sent; });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

// Starts the same eight ranges at once on one session, and credits the same bytes per pass as
// relay, so the two throughputs compare directly.
void direct(benchmark::State& state) {
  SoupSession* session = soup_session_new();
  for (auto _ : state) {
    int pending = 0;
    for (std::size_t first = 0; first < kMediaBytes; first += kRangeBytes) {
      SoupMessage* message = soup_message_new("GET", server().url("/videoplayback?itag=18").c_str());
      std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + kRangeBytes - 1);
      soup_message_headers_replace(soup_message_get_request_headers(message), "Range", range.c_str());
      ++pending;
      // The callbacks write to pending through its address, so the wait below must finish before
      // it goes out of scope.
      soup_session_send_and_read_async(
          session, message, G_PRIORITY_DEFAULT, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            // The result is null on failure; pending is lowered either way, so the wait still
            // ends.
            GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
            if (bytes) g_bytes_unref(bytes);
            --*static_cast<int*>(data);
          },
          &pending);
      // The session holds its own reference while the request is under way.
      g_object_unref(message);
    }
    waitLoop([&] { return pending == 0; });
  }
  g_object_unref(session);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMediaBytes));
}

BENCHMARK(direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(relay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
