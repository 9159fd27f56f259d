// One page of a list as the list pages write it: the navigation bar, 60 item cards and the
// page data, through the HTML writer, on one core. The entries are those of the recorded
// search answers (the folder named by PLATFORM_FIXTURES, else the project's copy) in their
// order, repeated up to 60: videos, channels and playlists as the platform mixed them.
// References in the same run: copying the grid's bytes, and escaping them (one pass over
// every byte, as the writer makes over each text). The goal is a grid under 1 ms of CPU time.
//   <build dir>/bench/pages/kit/item_grid_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "bench/recorded_search_entries.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/router.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kEntries = 60;
constexpr std::string_view kLocale = "en-US";

const std::vector<Pavona::ListingItem>& entries() {
  static const std::vector<Pavona::ListingItem> list = [] {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_LOCALES_DIR);
    const std::vector<Pavona::ListingItem> found =
        Bench::recorded_search_entries([](const Pavona::ListingItem&) { return true; });
    if (found.empty()) throw std::runtime_error("no recorded search answer lists an entry");
    std::vector<Pavona::ListingItem> sixty;
    for (std::size_t i = 0; i < kEntries; ++i) sixty.push_back(found[i % found.size()]);
    return sixty;
  }();
  return list;
}

// A request as the before-all filter leaves it for a list page, nobody signed in.
struct Page {
  Page() : context(request, response, router) {
    request.set_target("/search?q=test");
    Pavona::Users::Preferences preferences;
    preferences.locale = std::string{kLocale};
    Pavona::Users::state_of(context).preferences = preferences;
    Pavona::Users::state_of(context).current_page = std::string{"%2Fsearch%3Fq%3Dtest"};
  }
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context context;
};

std::string grid(Page& page) {
  Pavona::Html::Writer out(std::size_t{64} * 1024);
  const Pavona::Html::Markup navigation = Pavona::Frontend::Pagination::nav_numeric(kLocale, "/search?q=test", 2, true);
  Pavona::Frontend::write_item_grid(out, Pavona::Frontend::card_options(page.context, kLocale), entries(), navigation);
  return out.finish();
}

void ItemGrid(benchmark::State& state) {
  Page page;
  entries();  // the recordings are read once, outside the timed loop
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = grid(page);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(ItemGrid);

// The floor: the same bytes copied into a fresh buffer.
void CopyOfTheSameBytes(benchmark::State& state) {
  Page page;
  const std::string text = grid(page);
  for (auto _ : state) {
    std::string out(text.size(), '\0');
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(CopyOfTheSameBytes);

// One escaping pass over the same bytes.
void EscapeOfTheSameBytes(benchmark::State& state) {
  Page page;
  const std::string text = grid(page);
  for (auto _ : state) {
    std::string out;
    out.reserve(text.size() * 2);
    Pavona::append_html_escaped(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(EscapeOfTheSameBytes);

}  // namespace

BENCHMARK_MAIN();
