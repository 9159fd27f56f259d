// The POST frame's own work for one platform request (context, headers, body as JSON, the
// browser-like headers) beside parsing the largest recorded browse or search answer. The
// ratio that matters is Frame / ParseAnswer.
#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/platform/yt_backend/request_context.hpp"
#include "server/platform/yt_backend/yt_headers.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The recorded browse and search answers.
const std::vector<std::string>& answers() {
  // Built once at the first call and kept for the whole process, so the references that
  // largest_answer and typical_answer return into it stay valid.
  static const std::vector<std::string> found = [] {
    std::vector<std::string> bodies;
    TestSupport::PlatformFixtures fixtures;
    for (const std::string& name : fixtures.cases()) {
      for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
        const std::string path = exchange.request.path();
        if (path != "/youtubei/v1/browse" && path != "/youtubei/v1/search") continue;
        // Recorded answers with another status are left out, so both picks come from successful
        // listings.
        if (exchange.response.status == 200) bodies.push_back(exchange.response.body);
      }
    }
    return bodies;
  }();
  return found;
}

const std::string& largest_answer() {
  return *std::max_element(answers().begin(), answers().end(),
                           [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}

// The answer whose size is nearest to 300 KB, a typical large listing.
const std::string& typical_answer() {
  // The size is made signed before the subtraction, as an unsigned difference would wrap for
  // answers below 300,000 bytes. Sizes of 250,000 and 340,000 give distances 50,000 and 40,000, so
  // the second is picked.
  auto distance = [](const std::string& s) { return std::abs(static_cast<long>(s.size()) - 300'000L); };
  return *std::min_element(answers().begin(), answers().end(),
                           [&](const std::string& a, const std::string& b) { return distance(a) < distance(b); });
}

void Frame(benchmark::State& state) {
  Pavona::set_config(Pavona::Config{});
  const YoutubeAPI::ClientConfig config{YoutubeAPI::ClientType::Web, "US"};
  // The body and its context are built anew in each iteration, so their allocations count towards
  // the frame's cost; the configuration and client are set up once, outside the timing.
  for (auto _ : state) {
    YoutubeAPI::RequestBody body;
    body.emplace_back("query", std::string("never gonna give you up"));
    body.emplace_back("context", YoutubeAPI::make_context(config));
    body.emplace_back("params", std::string("EgIQAQ%3D%3D"));
    Pavona::HttpClient::Request request = YoutubeAPI::api_request("/youtubei/v1/search", body, config);
    Pavona::YtBackend::add_yt_headers(request);
    benchmark::DoNotOptimize(request);
  }
}
BENCHMARK(Frame);

// `pick` is a function rather than a text, so the fixtures are loaded when the benchmark runs and
// not when it is registered at program start.
void ParseAnswer(benchmark::State& state, const std::string& (*pick)()) {
  // Called before the loop, which keeps loading the recordings and searching them out of the
  // measured time.
  const std::string& text = pick();
  for (auto _ : state) {
    boost::json::object parsed = Json::parse_object(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["answer_bytes"] = static_cast<double>(text.size());
  // The library wants the total over all iterations and divides it by the time itself: 1,000
  // iterations over 300,000 bytes are reported as 300,000,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(ParseAnswer, largest, largest_answer);
BENCHMARK_CAPTURE(ParseAnswer, near_300k, typical_answer);

}  // namespace

BENCHMARK_MAIN();
