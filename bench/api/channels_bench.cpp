// GET /api/v1/channels/:ucid from the server program while the fake platform waits 200 ms
// before each answer: one request alone (its three platform requests one after another) beside
// N requests at once. The loop never blocks on a platform answer, so N channels at once take
// about the time of one: run.sh prints Concurrent/N against Alone, which should stay near 1
// (N times 1 would mean the requests ran one after another).
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/run.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kDelayMs = 200;

struct Setup {
  std::string ucid;
  std::unique_ptr<ContentTest::RecordedPlatform> platform;
  std::unique_ptr<StartupTest::ReadyServer> server;
};

// The server in front of a slow fake serving the first recorded channel page.
Setup& setup() {
  static Setup* made = [] {
    auto* out = new Setup;
    std::vector<ChannelsTest::ChannelPage> pages;
    for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
      if (out->ucid.empty() && ChannelsTest::expected_outcome(*page.page) == ChannelsTest::Outcome::Channel) {
        out->ucid = page.ucid;
      }
      if (page.ucid == out->ucid) pages.push_back(page);
    }
    if (out->ucid.empty()) throw std::runtime_error("no recorded channel page describes a channel");
    out->platform = std::make_unique<ContentTest::RecordedPlatform>(ChannelsTest::served_exchanges(pages), kDelayMs);
    out->server = std::make_unique<StartupTest::ReadyServer>(out->platform->fake().environment());
    return out;
  }();
  return *made;
}

// `count` requests for the channel at once; throws unless every one answers 200.
void ask_at_once(int count) {
  const int port = setup().server->port();
  const std::string target = "/api/v1/channels/" + setup().ucid;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    int done = 0;
    int failed = 0;
    Pavona::Core::Event finished;
    for (int i = 0; i < count; ++i) {
      auto one = [](int p, std::string t, int& d, int& f, Pavona::Core::Event& e) -> Pavona::Core::Task<void> {
        const HttpTest::Reply reply = co_await HttpTest::fetch(p, "GET", t);
        if (reply.status != 200) ++f;
        ++d;
        e.notify_all();
      };
      Pavona::Core::Task<void> task = one(port, target, done, failed, finished);
      Pavona::Core::spawn(std::move(task), "channels_bench");
    }
    while (done < count) co_await finished.wait(Pavona::Core::kNoDeadline);
    if (failed > 0) throw std::runtime_error(std::to_string(failed) + " requests failed");
  });
}

void Alone(benchmark::State& state) {
  setup();
  for (auto _ : state) ask_at_once(1);
}

void Concurrent(benchmark::State& state) {
  setup();
  for (auto _ : state) ask_at_once(static_cast<int>(state.range(0)));
}

BENCHMARK(Alone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Concurrent)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
