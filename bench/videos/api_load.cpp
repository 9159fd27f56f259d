// GET /api/v1/videos/:id served from a stored row by the server program (one thread), in
// front of the fake platform, for the recorded video with the largest next-page answer:
//  - requests per second of wrk (one thread, CONNECTIONS connections) in ROUNDS rounds, each
//    beside a round of pgbench (one thread, as many connections) reading the same row with the
//    statement every request ran before the parsed documents were kept (SELECT * of the row),
//    so that both meet the same load; the medians and their ratio;
//  - with --perf, a perf profile of the server during one more wrk round: the share of its CPU
//    in the JSON writer (lib/json: Json::Builder and the text forms it writes with) and in the
//    rest of the answer's writing (JSONify), by the functions' own samples.
// The server runs on core 1 and the load on cores 2 and 3 when there are four or more.
//   <build dir>/bench/videos/api_load [--seconds N] [--rounds N] [--connections N] [--perf]
#include "bench/load_tools.hpp"
#include "bench/videos/largest_video.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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
  bool perf = false;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&] {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a number");
      return std::stoi(argv[++i]);
    };
    if (arg == "--seconds") {
      options.seconds = number();
    } else if (arg == "--rounds") {
      options.rounds = number();
    } else if (arg == "--connections") {
      options.connections = number();
    } else if (arg == "--perf") {
      options.perf = true;
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  return options;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The number after `label` on the first line that has it, 0 when none does.
double number_after(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(label);
    if (at != std::string::npos) return std::strtod(line.c_str() + at + label.size(), nullptr);
  }
  return 0;
}

// The writer's own functions and the answer's other writing code, by symbol name.
bool in_writer(const std::string& symbol) { return symbol.find("Json::") != std::string::npos; }
bool in_answer(const std::string& symbol) { return symbol.find("JSONify") != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    const bool pinned = std::thread::hardware_concurrency() >= 4;
    const std::string pin_load = pinned ? "taskset -c 2,3 " : "";

    TestSupport::FakePlatform platform;
    // No line per request: the harness reads the server's output only when asked.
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

    const std::string id = VideosBench::largest_video();
    const std::string target = "/api/v1/videos/" + id;
    const HttpTest::Reply built = server.ask("GET", target);
    if (built.status != 200) throw std::runtime_error("the first answer was " + std::to_string(built.status));
    const HttpTest::Reply stored = server.ask("GET", target);
    if (stored.body != built.body) throw std::runtime_error("the stored row answers other bytes");
    std::printf("video %s, answer %zu bytes, server pid %d, load on %s\n", id.c_str(), stored.body.size(), pid,
                pinned ? "cores 2-3, server on core 1" : "any core");

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + target;
    const std::string wrk = pin_load + "wrk -t1 -c" + std::to_string(options.connections) + " -d" +
                            std::to_string(options.seconds) + "s " + quoted(url);
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("api_load_" + std::to_string(getpid()) + ".sql");
    {
      FILE* file = std::fopen(script.c_str(), "w");
      if (!file) throw std::runtime_error("cannot write " + script.string());
      std::fprintf(file, "SELECT * FROM videos WHERE id = '%s';\n", id.c_str());
      std::fclose(file);
    }
    const std::string pgbench = pin_load + "pgbench -n -M extended -c " + std::to_string(options.connections) +
                                " -j 1 -T " + std::to_string(options.seconds) + " -f " + quoted(script.string()) + " " +
                                quoted(server.database().url()) + " 2>&1";

    std::vector<double> ours, theirs;
    std::printf("%-6s %12s %12s\n", "round", "wrk req/s", "pgbench tps");
    for (int round = 1; round <= options.rounds; ++round) {
      const double served = number_after(Bench::output_of(wrk), "Requests/sec:");
      const double selected = number_after(Bench::output_of(pgbench), "tps = ");
      ours.push_back(served);
      theirs.push_back(selected);
      std::printf("%-6d %12.0f %12.0f\n", round, served, selected);
      std::fflush(stdout);
    }
    std::filesystem::remove(script);
    const double a = Bench::median(ours), b = Bench::median(theirs);
    std::printf("median %12.0f %12.0f   ratio %.2f\n", a, b, b > 0 ? a / b : 0);

    if (options.perf) {
      const std::filesystem::path data =
          std::filesystem::temp_directory_path() / ("api_load_" + std::to_string(getpid()) + ".perf");
      const std::string record = "perf record -q -e cpu-clock:u -F 2000 -p " + std::to_string(pid) + " -o " +
                                 quoted(data.string()) + " -- sleep " + std::to_string(options.seconds) +
                                 " >/dev/null 2>&1 &";
      std::system(record.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const double served = number_after(Bench::output_of(wrk), "Requests/sec:");
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const std::string report =
          Bench::output_of("perf report -i " + quoted(data.string()) +
                           " --no-children --sort symbol --stdio -q --percent-limit 0 2>/dev/null");
      double writer = 0, answer = 0, total = 0;
      std::map<double, std::string, std::greater<>> top;
      std::istringstream lines(report);
      std::string line;
      while (std::getline(lines, line)) {
        const double share = std::strtod(line.c_str(), nullptr);
        const std::size_t bracket = line.find("] ");
        if (share <= 0 || bracket == std::string::npos) continue;
        const std::string symbol = line.substr(bracket + 2);
        total += share;
        if (in_writer(symbol))
          writer += share;
        else if (in_answer(symbol))
          answer += share;
        if (top.size() < 12 || share > top.rbegin()->first) {
          top.emplace(share, symbol.substr(0, 110));
          if (top.size() > 12) top.erase(std::prev(top.end()));
        }
      }
      std::filesystem::remove(data);
      std::printf(
          "profiled round: %.0f req/s; server CPU samples: JSON writer %.1f%%, the rest of the answer's "
          "writing %.1f%% (of %.1f%% seen)\n",
          served, writer, answer, total);
      for (const auto& [share, symbol] : top) std::printf("  %6.2f%%  %s\n", share, symbol.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "api_load: %s\n", e.what());
    return 1;
  }
}
