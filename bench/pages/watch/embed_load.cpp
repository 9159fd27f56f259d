// GET /embed/:id from a warm cache: the server program (one thread) in front of the fake
// platform and companion serves the embed page of the playable recorded video with the largest
// next-page answer from its stored row, as the desktop application asks for it
// ("local=true&autoplay=1"). Prints wrk's requests per second and the 99th percentile of the
// latency (one thread, CONNECTIONS connections) for each of ROUNDS rounds, and their medians.
// The server runs on core 1 and wrk on cores 2 and 3 when there are four or more.
//   <build dir>/bench/pages/watch/embed_load [--seconds N] [--rounds N] [--connections N]
#include "bench/load_tools.hpp"
#include "bench/videos/largest_video.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/run.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  int seconds = 5;
  int rounds = 5;
  int connections = 8;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a number");
    const int value = std::stoi(argv[++i]);
    if (arg == "--seconds")
      options.seconds = value;
    else if (arg == "--rounds")
      options.rounds = value;
    else if (arg == "--connections")
      options.connections = value;
    else
      throw std::invalid_argument("unknown option " + arg);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    const bool pinned = std::thread::hardware_concurrency() >= 4;
    TestSupport::FakePlatform platform;
    StartupTest::ReadyServer server(platform.environment(), {}, "log_level: Error\n",
                                    StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
      std::ostringstream quiet;
      Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
      co_await migrator.migrate();
    });
    const int pid = server.process().pid();
    if (pinned) std::system(("taskset -a -cp 1 " + std::to_string(pid) + " >/dev/null").c_str());

    // The full build stores the row that the embed page then reads.
    const std::string id = VideosBench::largest_video();
    if (server.ask("GET", "/api/v1/videos/" + id).status != 200) throw std::runtime_error("the video did not build");
    const std::string target = "/embed/" + id + "?local=true&autoplay=1";
    const HttpTest::Reply warm = server.ask("GET", target);
    if (warm.status != 200) throw std::runtime_error("the embed page answered " + std::to_string(warm.status));
    std::printf("video %s, page %zu bytes, server pid %d\n", id.c_str(), warm.body.size(), pid);

    const std::string wrk = std::string(pinned ? "taskset -c 2,3 " : "") + "wrk --latency -t1 -c" +
                            std::to_string(options.connections) + " -d" + std::to_string(options.seconds) +
                            "s 'http://127.0.0.1:" + std::to_string(server.port()) + target + "'";
    std::vector<double> rates, tails;
    std::printf("%-6s %12s %12s\n", "round", "req/s", "p99 ms");
    for (int round = 1; round <= options.rounds; ++round) {
      const std::string out = Bench::output_of(wrk);
      const double rate = std::strtod(Bench::word_after(out, "Requests/sec:").c_str(), nullptr);
      const double tail = Bench::milliseconds(Bench::word_after(out, " 99%"));
      rates.push_back(rate);
      tails.push_back(tail);
      std::printf("%-6d %12.0f %12.2f\n", round, rate, tail);
      std::fflush(stdout);
    }
    std::printf("median %12.0f %12.2f\n", Bench::median(rates), Bench::median(tails));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_load: %s\n", e.what());
    return 1;
  }
}
