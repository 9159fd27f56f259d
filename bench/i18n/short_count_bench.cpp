// A count as a page writes it, per count: the English form written by hand, and the locale's
// own form through the thread's kept ICU formatter; short as a card writes it (a page of 60
// cards writes 60), and in full as the watch page writes its views and likes.
//   <build dir>/bench/i18n/short_count_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "server/base/i18n/local_count.hpp"
#include "server/base/text/numbers.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Counts of every magnitude a card meets.
constexpr std::array<std::int64_t, 8> kCounts = {7, 999, 1'234, 56'789, 123'456, 1'999'999, 48'000'000, 2'500'000'000};

// `write` for each count in turn: the English forms written by hand.
void EnglishForm(benchmark::State& state, std::string (*write)(std::int64_t)) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = write(kCounts[i++ % kCounts.size()]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(EnglishForm, short, &Pavona::number_to_short_text);
BENCHMARK_CAPTURE(EnglishForm, full, &Pavona::number_with_separator);

// `write` in `locale` for each count in turn: the locale's own forms through ICU.
void LocalForm(benchmark::State& state, std::string (*write)(std::string_view, std::int64_t), const char* locale) {
  write(locale, 1);  // the formatter is built once, outside the timed loop
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = write(locale, kCounts[i++ % kCounts.size()]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(LocalForm, short_de, &I18n::local_short_count, "de");
BENCHMARK_CAPTURE(LocalForm, short_ja, &I18n::local_short_count, "ja");
BENCHMARK_CAPTURE(LocalForm, short_ar, &I18n::local_short_count, "ar");
BENCHMARK_CAPTURE(LocalForm, full_de, &I18n::local_grouped_count, "de");
BENCHMARK_CAPTURE(LocalForm, full_hi, &I18n::local_grouped_count, "hi");
BENCHMARK_CAPTURE(LocalForm, full_ar, &I18n::local_grouped_count, "ar");

}  // namespace

BENCHMARK_MAIN();
