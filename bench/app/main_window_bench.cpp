// The main window with a large library: the time from launch to its first frame with 500
// folders and a 50-entry history, with only the folders and with only the history, against an
// empty library in the same run; and the video cards a 2,000-video folder page makes (a card
// makes its widgets when it first comes into view) when opened and when scrolled, against the
// 2,000 a page that made every card would make. Needs a display and a session bus:
//   ninja -C <build dir> main_window_bench app_bundle
//   NIMBREL_GUI_ARTEFACTS=/tmp tests/app/views/run_gui.sh <build dir>/bench/app/main_window_bench
#include "app/platform/user_defaults.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Pads n to the 12 digits of the last group, so each folder gets a distinct, well-formed id.
std::string uuid(std::size_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "6F1C2D3E-4A5B-4C6D-8E7F-%012zu", n);
  return text;
}

// "v" and ten padded digits make 11 characters, the length of a video id.
std::string videoID(std::size_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "v%010zu", n);
  return text;
}

// A home with `folders` folders (the first holding `videos` videos) and `history` entries.
fs::path prepare(const std::string& name, std::size_t folders, std::size_t videos, std::size_t history) {
  static NimbrelTest::TempFolder base("nimbrel-window-bench");
  fs::path home = base.path() / name;
  fs::create_directories(home / "root");
  boost::json::array list;
  for (std::size_t f = 0; f < folders; ++f) {
    boost::json::array held;
    // Only the first folder gets videos; the others keep an empty array. Each video's savedAt is
    // one less than the one before it, so the list runs from newest to oldest.
    for (std::size_t v = 0; f == 0 && v < videos; ++v)
      held.push_back({{"id", videoID(v)},
                      {"title", "Video number " + std::to_string(v)},
                      {"author", "Channel"},
                      {"savedAt", 780000000.0 - static_cast<double>(v)}});
    list.push_back({{"id", uuid(f)}, {"name", "Folder " + std::to_string(f)}, {"videos", held}});
  }
  std::ofstream(home / "root" / "favorites.json") << boost::json::serialize(boost::json::object{{"folders", list}});
  boost::json::array entries;
  for (std::size_t i = 0; i < history; ++i)
    entries.push_back({{"id", videoID(i)},
                       {"title", "Watched " + std::to_string(i)},
                       {"watchedAt", 780000000.0 - 60.0 * static_cast<double>(i)}});
  // This path and the root folder above must agree with launch, which passes config as
  // XDG_CONFIG_HOME and root as the data root.
  Nimbrel::Platform::UserDefaults defaults(home / "config" / "Nimbrel" / "defaults.json");
  defaults.setJson("recentlyWatchedVideos", entries);
  return home;
}

// Starts the app on its own configuration, data and ports, so it does not touch the user's
// library. The trace option goes with the output lines that the benchmarks wait for.
std::unique_ptr<TestSupport::ChildProcess> launch(const fs::path& home) {
  TestSupport::ChildProcess::Options o;
  o.environment = {{"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  const std::string ports = std::to_string(NimbrelTest::freeLoopbackPort()) + "," +
                            std::to_string(NimbrelTest::freeLoopbackPort()) + "," +
                            std::to_string(NimbrelTest::freeLoopbackPort());
  return std::make_unique<TestSupport::ChildProcess>(
      std::vector<std::string>{std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel", "--trace", "--data-root",
                               (home / "root").string(), "--ports", ports},
      o);
}

// Waits for the exit, so that one launch does not run into the next.
void stop(TestSupport::ChildProcess& app) {
  app.signal(SIGTERM);
  app.wait(60s);
}

// The clock starts before the ports are picked and the process is created, and stops before
// shutdown, which is therefore not counted.
double firstFrameSeconds(const fs::path& home) {
  const auto started = Clock::now();
  auto app = launch(home);
  if (!app->wait_for_output("first-frame", 60s)) throw std::runtime_error("no first frame");
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  stop(*app);
  return seconds;
}

// Launches the four homes in turn within each iteration, so that a slow spell of the machine
// touches all of them and not just one. The framework's own time covers four launches and their
// shutdowns; the counters hold the figures to read.
void BM_FirstFrame(benchmark::State& state) {
  const fs::path large = prepare("large", 500, 0, 50);
  const fs::path folders = prepare("folders", 500, 0, 0);
  const fs::path history = prepare("history", 0, 0, 50);
  const fs::path empty = prepare("empty", 0, 0, 0);
  double largeTotal = 0, foldersTotal = 0, historyTotal = 0, emptyTotal = 0;
  for (auto _ : state) {
    largeTotal += firstFrameSeconds(large);
    foldersTotal += firstFrameSeconds(folders);
    historyTotal += firstFrameSeconds(history);
    emptyTotal += firstFrameSeconds(empty);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["large_s"] = largeTotal / n;
  state.counters["folders_only_s"] = foldersTotal / n;
  state.counters["history_only_s"] = historyTotal / n;
  state.counters["empty_s"] = emptyTotal / n;
  // Both totals cover the same number of launches, so they need no averaging: 3.6 s against 3.0 s
  // gives 1.2.
  state.counters["ratio"] = largeTotal / emptyTotal;
}
BENCHMARK(BM_FirstFrame)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last "cards <n>" line of the output.
long lastCards(const std::string& output) {
  long cards = -1;
  // The newline belongs to the pattern so that a half-written line is passed over: "cards 12" may
  // be the start of "cards 128".
  static const std::regex line("cards ([0-9]+)\n");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
    cards = std::stol((*it)[1]);
  return cards;
}

// Returns when xdotool has ended, which keeps the input steps in order. Its output and exit status
// are dropped, so a failed step shows only in the app's output.
void xdo(const std::string& arguments) { std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()); }

void BM_FolderScroll(benchmark::State& state) {
  const fs::path home = prepare("scroll", 1, 2000, 0);
  long opened = 0, scrolled = 0;
  for (auto _ : state) {
    auto app = launch(home);
    if (!app->wait_for_output("first-frame", 60s)) throw std::runtime_error("no first frame");
    // This text is not expected to appear, so the wait runs to its limit and serves as a pause of
    // one second; the two waits below do the same.
    app->wait_for_output("\x01never\x01", 1s);
    // The window must be active before the key is sent, since the key goes to whichever window has
    // the focus.
    xdo("search --sync --onlyvisible --name Nimbrel windowactivate --sync");
    xdo("key ctrl+2");
    if (!app->wait_for_output("cards ", 20s)) throw std::runtime_error("no folder page");
    app->wait_for_output("\x01never\x01", 1s);
    // Taken before any scrolling, so it counts the cards made by opening the page alone.
    opened = lastCards(app->out());
    // Wheel events go to the window under the pointer, so it is moved over the page first. Button
    // 5 is one wheel step down in X.
    xdo("mousemove 700 500");
    for (int i = 0; i < 400; ++i) xdo("click 5");
    app->wait_for_output("\x01never\x01", 2s);
    scrolled = lastCards(app->out());
    stop(*app);
  }
  state.counters["cards_opened"] = static_cast<double>(opened);
  state.counters["cards_after_scroll"] = static_cast<double>(scrolled);
  // The divisor must match the 2,000 videos prepared above: 300 cards give 0.15.
  state.counters["share_of_2000"] = static_cast<double>(scrolled) / 2000.0;
}
BENCHMARK(BM_FolderScroll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
