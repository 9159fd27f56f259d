// One platform playlist answer of 200 entries, as GET /api/v1/playlists/:plid makes it: the
// recorded browse answer of the playlist's sidebar read once, the largest recorded entry page
// parsed and read twice (the listing's two requests of 100), and the playlist object written
// with every entry. Answers per second on one thread; the counters give the shares of parsing
// the pages, reading their entries and writing the answer.
//
// Parse, Read and Write time the three steps alone, for a profile of each.
#include "lib/json/builder.hpp"
#include "lib/json/parse.hpp"
#include "server/content/jsonify/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The sidebar and the page may come from different recorded answers, as they are picked
// independently. Once recorded() returns, both texts are set and page_entries is at least 1, which
// pages() needs as its divisor.
struct Recorded {
  std::string sidebar;  // a browse answer with the playlist's sidebar
  std::string page;     // the entry page with the most entries
  std::size_t page_entries = 0;
};

// Counts by running the real extraction, so the number is what the benchmarks will get from the
// page. A body that fails to parse or extract counts as 0 and so can't be chosen.
std::size_t entries_of(const std::string& body) {
  try {
    return Pavona::extract_playlist_videos("PL", Json::parse_object(body)).size();
  } catch (const std::exception&) {
    return 0;
  }
}

// Searches the recordings on the first call and keeps the result for the whole run, so later calls
// return the same texts. If the search throws, nothing is kept and the next call searches again.
const Recorded& recorded() {
  static const Recorded found = [] {
    Recorded best;
    TestSupport::PlatformFixtures fixtures;
    for (const std::string& name : fixtures.cases()) {
      for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
        if (exchange.request.path() != "/youtubei/v1/browse" || exchange.response.status != 200) continue;
        const std::string& body = exchange.response.body;
        // The first answer with a sidebar wins; later ones don't replace it.
        if (best.sidebar.empty() && body.find("playlistSidebarPrimaryInfoRenderer") != std::string::npos) {
          best.sidebar = body;
        }
        // Entry pages are looked for among the answers to continuation requests, which also spares
        // parsing the other bodies just to count them.
        if (exchange.request.body_text("continuation").empty()) continue;
        const std::size_t count = entries_of(body);
        // Strictly greater, so the earliest page wins a tie and a page of 0 entries is never
        // taken.
        if (count > best.page_entries) {
          best.page = body;
          best.page_entries = count;
        }
      }
    }
    if (best.sidebar.empty() || best.page_entries == 0) throw std::runtime_error("no recorded playlist");
    return best;
  }();
  return found;
}

// As many pages as make 200 entries.
std::size_t pages() { return (Pavona::kPlaylistListing + recorded().page_entries - 1) / recorded().page_entries; }

Pavona::Playlist header() { return Pavona::read_playlist(Json::parse_object(recorded().sidebar), "PLbench"); }

// The same page is read pages() times, so the list holds its entries repeated in page order.
std::vector<Pavona::PlaylistEntry> entries() {
  std::vector<Pavona::PlaylistEntry> all;
  for (std::size_t i = 0; i < pages(); ++i) {
    for (auto& entry : Pavona::extract_playlist_videos("PLbench", Json::parse_object(recorded().page))) {
      all.push_back(std::move(entry));
    }
  }
  return all;
}

// Four clock readings split an iteration into three adjoining spans. Parsing covers the sidebar
// and the pages, reading covers the playlist header and the entries, and writing covers the JSON.
// The parsed documents and lists are destroyed after the last reading, so that cost is in the
// benchmark's own time but in none of the shares.
void PlaylistAnswer(benchmark::State& state) {
  Clock::duration parsing{}, reading{}, writing{};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::vector<boost::json::object> parsed;
    boost::json::object sidebar = Json::parse_object(recorded().sidebar);
    for (std::size_t i = 0; i < pages(); ++i) parsed.push_back(Json::parse_object(recorded().page));
    const Clock::time_point after_parse = Clock::now();
    const Pavona::Playlist playlist = Pavona::read_playlist(sidebar, "PLbench");
    std::vector<Pavona::PlaylistEntry> all;
    for (const boost::json::object& page : parsed) {
      for (auto& entry : Pavona::extract_playlist_videos("PLbench", page)) all.push_back(std::move(entry));
    }
    const Clock::time_point after_read = Clock::now();
    // Declared before the builder that writes into it, so that it outlives the builder.
    std::string body;
    Json::Builder json(body);
    Pavona::JSONify::APIv1::playlist(playlist, all, json, "");
    benchmark::DoNotOptimize(body.data());
    const Clock::time_point end = Clock::now();
    parsing += after_parse - start;
    reading += after_read - after_parse;
    writing += end - after_read;
    bytes = body.size();
  }
  // The shares divide by the sum of the spans, not by the benchmark's time, so they add up to 1:
  // spans of 2, 1 and 1 ms give 0.5, 0.25 and 0.25.
  const double total = static_cast<double>((parsing + reading + writing).count());
  state.counters["parse_share"] = static_cast<double>(parsing.count()) / total;
  state.counters["read_share"] = static_cast<double>(reading.count()) / total;
  state.counters["write_share"] = static_cast<double>(writing.count()) / total;
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  // Whole pages are used, so this can pass 200: pages of 90 entries take (200 + 89) / 90 = 3 pages
  // and give 270.
  state.counters["entries"] = static_cast<double>(pages() * recorded().page_entries);
  // An item is one whole answer, so items per second means answers per second, not entries.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlaylistAnswer)->Unit(benchmark::kMillisecond);

// Covers the pages without the sidebar. The parsed objects are dropped at once, so freeing them is
// timed too.
void Parse(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages(); ++i) benchmark::DoNotOptimize(Json::parse_object(recorded().page));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);

void Read(benchmark::State& state) {
  // Parsed once before the loop, and const, so that the timed passes read the same unchanged
  // document.
  const boost::json::object page = Json::parse_object(recorded().page);
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages(); ++i)
      benchmark::DoNotOptimize(Pavona::extract_playlist_videos("PLbench", page));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Read)->Unit(benchmark::kMillisecond);

void Write(benchmark::State& state) {
  // The playlist and its entries are made before the loop, which leaves the JSON writing and the
  // growth of a fresh string to be timed.
  const Pavona::Playlist playlist = header();
  const std::vector<Pavona::PlaylistEntry> all = entries();
  for (auto _ : state) {
    std::string body;
    Json::Builder json(body);
    Pavona::JSONify::APIv1::playlist(playlist, all, json, "");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Write)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs the registered benchmarks; --benchmark_filter=Write, for instance, picks one step for a
// profile.
BENCHMARK_MAIN();
