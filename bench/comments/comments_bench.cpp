// One page of comments on one thread: the largest recorded comment page (the folder named by
// PLATFORM_FIXTURES, else the project's copy) read from its text, turned into the comments
// document, and rendered to the HTML form. The stages are measured apart and together, so the
// share of each in a whole page is their time over the whole's:
//   ninja -C <build dir> comments_bench && <build dir>/bench/comments/comments_bench
//     --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (one command line; ReadAnswer is the JSON parsing; Document the reading of the comments and the writing of the
// document; Page both; HtmlPage both and the template.)
#include "lib/json/parse.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/content/comments/parse_comments.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>

#include <stdexcept>
#include <string>

namespace {

struct Page {
  std::string video_id;
  std::string body;
};

const Page& page() {
  static const Page largest = [] {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_LOCALES_DIR);
    const TestSupport::PlatformFixtures fixtures;
    Page best;
    for (const std::string& name : fixtures.cases()) {
      std::string video_id;
      for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
        if (exchange.request.path() != "/youtubei/v1/next") continue;
        if (video_id.empty()) video_id = exchange.request.body_text("videoId");
        if (exchange.request.body_text("continuation").empty() || exchange.response.body.size() <= best.body.size())
          continue;
        if (exchange.response.body.find("commentEntityPayload") == std::string::npos) continue;
        best = Page{video_id, exchange.response.body};
      }
    }
    if (best.body.empty()) throw std::runtime_error("no recorded comment page");
    return best;
  }();
  return largest;
}

void ReadAnswer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse_object(page().body));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().body.size()));
}

void Document(benchmark::State& state) {
  const boost::json::object answer = Json::parse_object(page().body);
  for (auto _ : state)
    benchmark::DoNotOptimize(Pavona::Comments::parse_youtube(page().video_id, answer, "json", "en-US", false, false));
  state.SetItemsProcessed(state.iterations());
}

void WholePage(benchmark::State& state, const char* format) {
  for (auto _ : state) {
    const boost::json::object answer = Json::parse_object(page().body);
    benchmark::DoNotOptimize(Pavona::Comments::parse_youtube(page().video_id, answer, format, "en-US", false, false));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ReadAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(Document)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholePage, Page, "json")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholePage, HtmlPage, "html")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
