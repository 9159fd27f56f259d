// Parse + extract_items of the largest recorded search answer and the largest recorded browse
// answer that hold listing items, beside a bare Boost.JSON parse of the same text (the floor any
// reader pays) and the project's own parse alone. The ratio that matters is ParseAndExtract /
// BareParse.
//
// HostilePage: the initial data of a page made of unfinished assignments, from 64 KiB to 4 MiB;
// the fitted complexity must stay linear.
#include "lib/json/parse.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "server/platform/extractors/initial_data.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <map>
#include <string>
#include <string_view>

namespace {

// Whether extract_items reads listing items from the answer. The largest browse answers are
// playlist continuations, whose selected tab has no content: the container rule refuses them.
bool holds_items(const std::string& body) {
  try {
    return !Pavona::extract_items(Json::parse_object(body)).items.empty();
  } catch (const std::exception&) {
    return false;
  }
}

// Per API path, the largest recorded answer that holds listing items.
const std::map<std::string, std::string>& largest_answers() {
  static const std::map<std::string, std::string> answers = [] {
    std::map<std::string, std::string> found;
    TestSupport::PlatformFixtures fixtures;
    for (const std::string& name : fixtures.cases()) {
      for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
        if (exchange.response.status != 200) continue;
        std::string& best = found[exchange.request.path()];
        if (exchange.response.body.size() > best.size() && holds_items(exchange.response.body)) {
          best = exchange.response.body;
        }
      }
    }
    return found;
  }();
  return answers;
}

const std::string& answer(const char* path) { return largest_answers().at(path); }

void BareParse(benchmark::State& state, const char* path) {
  const std::string& text = answer(path);
  boost::json::parse_options options;
  options.max_depth = Json::kMaxDepth;
  for (auto _ : state) {
    boost::json::value parsed = boost::json::parse(text, {}, options);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ProjectParse(benchmark::State& state, const char* path) {
  const std::string& text = answer(path);
  for (auto _ : state) {
    boost::json::object parsed = Json::parse_object(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseAndExtract(benchmark::State& state, const char* path) {
  const std::string& text = answer(path);
  std::size_t items = 0;
  for (auto _ : state) {
    boost::json::object parsed = Json::parse_object(text);
    Pavona::ExtractedItems extracted = Pavona::extract_items(parsed);
    items = extracted.items.size();
    benchmark::DoNotOptimize(extracted);
  }
  state.counters["items"] = static_cast<double>(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ExtractOnly(benchmark::State& state, const char* path) {
  boost::json::object parsed = Json::parse_object(answer(path));
  for (auto _ : state) {
    Pavona::ExtractedItems extracted = Pavona::extract_items(parsed);
    benchmark::DoNotOptimize(extracted);
  }
}

void HostilePage(benchmark::State& state) {
  constexpr std::string_view kAssignment = "var ytInitialData={";
  std::string page;
  while (page.size() < static_cast<std::size_t>(state.range(0))) page += kAssignment;
  page += "};</scrip>";
  for (auto _ : state) {
    boost::json::object data = Pavona::Helpers::extract_initial_data(page);
    benchmark::DoNotOptimize(data);
  }
  state.SetComplexityN(static_cast<std::int64_t>(page.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

constexpr const char* kSearch = "/youtubei/v1/search";
constexpr const char* kBrowse = "/youtubei/v1/browse";

BENCHMARK_CAPTURE(BareParse, search, kSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ProjectParse, search, kSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseAndExtract, search, kSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ExtractOnly, search, kSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareParse, browse, kBrowse)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ProjectParse, browse, kBrowse)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseAndExtract, browse, kBrowse)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ExtractOnly, browse, kBrowse)->Unit(benchmark::kMicrosecond);
BENCHMARK(HostilePage)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
