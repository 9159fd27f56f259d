// Start of the desktop application against the supervisor alone, in the same run, each on a
// data root prepared by a first start: the time from launch to the main window's first frame
// and to the services being ready, and the resident memory of the application once idle.
//   ninja -C <build dir> shell_start_bench app_bundle
//   tests/app/views/run_gui.sh <build dir>/bench/app/shell_start_bench   (a display and a bus)
// with NIMBREL_GUI_ARTEFACTS naming any writable folder.
#include "tests/app/test_files.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Ports {
  int web = NimbrelTest::freeLoopbackPort();
  int database = NimbrelTest::freeLoopbackPort();
  int companion = NimbrelTest::freeLoopbackPort();
  std::string text() const {
    return std::to_string(web) + "," + std::to_string(database) + "," + std::to_string(companion);
  }
};

NimbrelTest::TempFolder& home() {
  static NimbrelTest::TempFolder folder("nimbrel-shell-bench");
  return folder;
}

std::vector<std::string> appCommand(const Ports& ports) {
  return {std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel",
          "--trace",
          "--data-root",
          (home().path() / "app-root").string(),
          "--ports",
          ports.text()};
}

std::vector<std::string> supervisorCommand(const Ports& ports) {
  return {std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel-services", "--data-root",
          (home().path() / "services-root").string(), "--ports", ports.text()};
}

TestSupport::ChildProcess::Options options() {
  TestSupport::ChildProcess::Options o;
  o.environment = {{"XDG_CONFIG_HOME", (home().path() / "config").string()},
                   {"XDG_DATA_HOME", (home().path() / "data").string()}};
  return o;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// One start to the line `until`; its time. The program is stopped again after it.
double timeTo(const std::vector<std::string>& command, const std::string& until, benchmark::State& state,
              long* resident = nullptr) {
  const auto start = Clock::now();
  TestSupport::ChildProcess child(command, options());
  if (!child.wait_for_output(until, 120s)) {
    state.SkipWithError(("no " + until + ": " + child.out() + child.err()).c_str());
    return 0;
  }
  const double elapsed = seconds(Clock::now() - start);
  if (resident) {
    // Idle: the services are ready and the window has drawn; the companion's warm-up ends.
    child.wait_for_output("\x01never\x01", 2s);
    *resident = residentKilobytes(child.pid());
  }
  child.signal(SIGTERM);
  child.wait(60s);
  return elapsed;
}

void prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  benchmark::State* none = nullptr;
  (void)none;
  for (const auto& command : {appCommand(Ports{}), supervisorCommand(Ports{})}) {
    TestSupport::ChildProcess child(command, options());
    child.wait_for_output("state ready\n", 120s);
    child.signal(SIGTERM);
    child.wait(60s);
  }
}

void BM_SupervisorAloneToReady(benchmark::State& state) {
  prepare();
  for (auto _ : state) state.SetIterationTime(timeTo(supervisorCommand(Ports{}), "state ready\n", state));
}

void BM_ApplicationToFirstFrame(benchmark::State& state) {
  prepare();
  for (auto _ : state) state.SetIterationTime(timeTo(appCommand(Ports{}), "first-frame", state));
}

void BM_ApplicationToReady(benchmark::State& state) {
  prepare();
  long resident = 0;
  for (auto _ : state) state.SetIterationTime(timeTo(appCommand(Ports{}), "state ready\n", state, &resident));
  state.counters["idle_rss_MiB"] = static_cast<double>(resident) / 1024.0;
}

BENCHMARK(BM_SupervisorAloneToReady)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicationToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicationToReady)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
