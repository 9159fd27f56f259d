#pragma once
// What the page benchmarks share: the playable recorded video with the largest next-page answer
// as its stored document, and the two measurements of one page (writing it; copying its bytes,
// the reference of the same run).
#include "bench/videos/largest_video.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/records/video.hpp"
#include "server/content/videos/video_document.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace VideosBench {

// Sets the default configuration (the pages read it) and loads the locale tables from
// `locales` on first use.
inline const Pavona::Video& largest_stored_video(const char* locales) {
  static const Pavona::Video stored = [locales] {
    Pavona::set_config(Pavona::Config{});
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(locales);
    const std::string id = largest_video();
    for (const VideosTest::RecordedVideo& recorded : VideosTest::recorded_videos()) {
      if (recorded.video_id != id) continue;
      Pavona::Video v;
      v.id = id;
      v.info = Pavona::Videos::Parser::video_document(id, *recorded.player, *recorded.next, std::nullopt);
      return v;
    }
    throw std::runtime_error("the largest video went missing");
  }();
  return stored;
}

// `page()` written again and again; the first page is written outside the timed loop.
template <class Page>
void write_page(benchmark::State& state, Page page) {
  std::size_t bytes = page().size();
  for (auto _ : state) {
    const std::string text = page();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

template <class Page>
void copy_page(benchmark::State& state, Page page) {
  const std::string text = page();
  for (auto _ : state) {
    std::string copy(text.size(), '\0');
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
}

}  // namespace VideosBench
