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

namespace {

// Counts of every magnitude a card meets.
constexpr std::array<std::int64_t, 8> kCounts = {7, 999, 1'234, 56'789, 123'456, 1'999'999, 48'000'000, 2'500'000'000};

void EnglishForm(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = Pavona::number_to_short_text(kCounts[i++ % kCounts.size()]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(EnglishForm);

void LocalForm(benchmark::State& state, const char* locale) {
  I18n::local_short_count(locale, 1);  // the formatter is built once, outside the timed loop
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = I18n::local_short_count(locale, kCounts[i++ % kCounts.size()]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(LocalForm, de, "de");
BENCHMARK_CAPTURE(LocalForm, ja, "ja");
BENCHMARK_CAPTURE(LocalForm, ar, "ar");

void EnglishFullForm(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = Pavona::number_with_separator(kCounts[i++ % kCounts.size()]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(EnglishFullForm);

void LocalFullForm(benchmark::State& state, const char* locale) {
  I18n::local_grouped_count(locale, 1);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = I18n::local_grouped_count(locale, kCounts[i++ % kCounts.size()]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(LocalFullForm, de, "de");
BENCHMARK_CAPTURE(LocalFullForm, hi, "hi");
BENCHMARK_CAPTURE(LocalFullForm, ar, "ar");

}  // namespace

BENCHMARK_MAIN();
