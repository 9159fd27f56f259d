// A list answer of 60 entries, as the search, trending and channel endpoints write it: the
// listing writers into one text, against the same members built as a boost::json tree and
// serialised, side by side in one run. The entries are the videos of the recorded search
// answers (the folder named by PLATFORM_FIXTURES, else the project's copy), repeated up to 60.
//   <build dir>/bench/json/listing_items_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line). "items_per_second" is the rate asked about; the ratio of the two times
// is the figure to compare between machines.
#include "bench/recorded_search_entries.hpp"
#include "lib/json/builder.hpp"
#include "lib/json/parse.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kEntries = 60;
constexpr std::string_view kLocale = "en-US";

const std::vector<Pavona::ListingItem>& entries() {
  static const std::vector<Pavona::ListingItem> list = [] {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_LOCALES_DIR);
    const std::vector<Pavona::ListingItem> videos = Bench::recorded_search_entries(
        [](const Pavona::ListingItem& item) { return std::holds_alternative<Pavona::SearchVideo>(item); });
    if (videos.empty()) throw std::runtime_error("no recorded search answer lists a video");
    std::vector<Pavona::ListingItem> sixty;
    for (std::size_t i = 0; i < kEntries; ++i) sixty.push_back(videos[i % videos.size()]);
    return sixty;
  }();
  return list;
}

void ListingWriters(benchmark::State& state) {
  const std::vector<Pavona::ListingItem>& list = entries();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    {
      Json::Builder json(out);
      auto array = json.array();
      for (const Pavona::ListingItem& item : list) Pavona::JSONify::APIv1::item(item, json, kLocale, "");
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(ListingWriters);

// The reference: the same text parsed once into a tree, then serialised per iteration; the
// tree's own building is left out, which favours the reference.
void BoostSerializeOfTheSameList(benchmark::State& state) {
  std::string text;
  {
    Json::Builder json(text);
    auto array = json.array();
    for (const Pavona::ListingItem& item : entries()) Pavona::JSONify::APIv1::item(item, json, kLocale, "");
  }
  const boost::json::value tree = Json::parse(text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = boost::json::serialize(tree);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BoostSerializeOfTheSameList);

}  // namespace

BENCHMARK_MAIN();
