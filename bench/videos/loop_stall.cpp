// The loop's longest stall while fresh videos are built and served: a timer on the loop asks
// to wake every millisecond and notes how late each wake-up comes, while WORKERS coroutines on
// the same loop each build the recorded video with the largest next-page answer afresh from
// the fake platform and fake companion (player cache emptied, stored row rewritten) and write
// its /api/v1/videos/:id answer, BUILDS times. Each round runs twice, once with large parses
// sent off the loop, as the server runs, and once with every parse on the loop
// (Core::set_off_loop_parse_from(SIZE_MAX)), in alternating order; the longest and the 99th
// percentile lateness of each are printed, and their medians over the rounds.
//   ninja -C <build dir> loop_stall && <build dir>/bench/videos/loop_stall [ROUNDS] [WORKERS] [BUILDS]
#include "bench/videos/largest_video.hpp"
#include "lib/json/builder.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/jsonify/video.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_memory.hpp"
#include "tests/server/content/videos/platform_world.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;
using namespace std::chrono;
using namespace boost::asio::experimental::awaitable_operators;
namespace Core = Pavona::Core;

struct Lateness {
  std::vector<double> ms;  // of every wake-up
  double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  double percentile(double p) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
  }
};

Task<void> probe(Lateness& lateness, const bool& stop) {
  auto wanted = Core::Clock::now();
  while (!stop) {
    wanted += milliseconds(1);
    co_await Core::sleep_until(wanted);
    const auto woke = Core::Clock::now();
    lateness.ms.push_back(duration<double, std::milli>(woke - wanted).count());
    wanted = std::max(wanted, woke - milliseconds(1));  // a late wake-up is not made up for
  }
}

Task<void> worker(Pavona::Pg::Pool& pool, Pavona::Videos::VideoMemory& memory, const std::string& id, int builds,
                  std::size_t& bytes) {
  for (int i = 0; i < builds; ++i) {
    memory.players.kept.clear();
    std::shared_ptr<const Pavona::Video> video =
        co_await Pavona::Videos::get_shared_video(pool, memory, id, true, std::nullopt, true);
    std::string body;
    Json::Builder json(body);
    Pavona::JSONify::APIv1::video(*video, json, "en-US", false, "");
    bytes += body.size();
  }
}

struct Round {
  Lateness lateness;
  double seconds = 0;
  std::size_t bytes = 0;
};

Task<Round> one_round(Pavona::Pg::Pool& pool, Pavona::Videos::VideoMemory& memory, const std::string& id, int workers,
                      int builds) {
  Round round;
  bool stop = false;
  Core::spawn(probe(round.lateness, stop), "probe");
  const auto start = steady_clock::now();
  std::vector<std::size_t> bytes(static_cast<std::size_t>(workers));
  // Up to four workers run at once through the awaitable operators.
  for (int w = 0; w < workers; w += 4) {
    const int n = std::min(4, workers - w);
    std::size_t* b = &bytes[static_cast<std::size_t>(w)];
    if (n == 4) {
      co_await (worker(pool, memory, id, builds, b[0]) && worker(pool, memory, id, builds, b[1]) &&
                worker(pool, memory, id, builds, b[2]) && worker(pool, memory, id, builds, b[3]));
    } else if (n == 3) {
      co_await (worker(pool, memory, id, builds, b[0]) && worker(pool, memory, id, builds, b[1]) &&
                worker(pool, memory, id, builds, b[2]));
    } else if (n == 2) {
      co_await (worker(pool, memory, id, builds, b[0]) && worker(pool, memory, id, builds, b[1]));
    } else {
      co_await worker(pool, memory, id, builds, b[0]);
    }
  }
  round.seconds = duration<double>(steady_clock::now() - start).count();
  stop = true;
  co_await Core::sleep(milliseconds(5));  // the probe sees `stop` and ends
  for (std::size_t b : bytes) round.bytes += b;
  co_return round;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 4;
    const int builds = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::string id = VideosBench::largest_video();
    VideosTest::PlatformWorld world;
    world.set_now(sys_days(year(2026) / 3 / 1));
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES);
    TestSupport::TestDatabase database;
    Pavona::Pg::Pool pool = TestSupport::run([&] { return VideosTest::schema_pool(database); });
    TestSupport::run([&]() -> Task<void> {
      std::shared_ptr<const Pavona::Video> first = co_await Pavona::Videos::get_shared_video(pool, world.memory(), id);
      (void)first;
    });

    std::printf("video %s; %d workers x %d fresh builds a round; lateness of a 1 ms timer in ms\n", id.c_str(), workers,
                builds);
    std::printf("%-5s %-9s %9s %9s %9s %9s\n", "round", "parses", "longest", "p99", "wake-ups", "builds/s");
    std::vector<double> longest_off, longest_on, p99_off, p99_on;
    for (int r = 1; r <= rounds; ++r) {
      for (int k = 0; k < 2; ++k) {
        const bool off_loop = (r + k) % 2 == 0;
        Core::set_off_loop_parse_from(off_loop ? Core::kOffLoopParseFrom : std::numeric_limits<std::size_t>::max());
        Round round = TestSupport::run([&] { return one_round(pool, world.memory(), id, workers, builds); });
        const double longest = round.lateness.longest(), p99 = round.lateness.percentile(0.99);
        (off_loop ? longest_off : longest_on).push_back(longest);
        (off_loop ? p99_off : p99_on).push_back(p99);
        std::printf("%-5d %-9s %9.2f %9.2f %9zu %9.1f\n", r, off_loop ? "off loop" : "on loop", longest, p99,
                    round.lateness.ms.size(), workers * builds / round.seconds);
        std::fflush(stdout);
      }
    }
    Core::set_off_loop_parse_from(Core::kOffLoopParseFrom);
    std::printf("median longest stall: parses on the loop %.2f ms, off it %.2f ms; median p99 %.2f ms and %.2f ms\n",
                median(longest_on), median(longest_off), median(p99_on), median(p99_off));
    world.settle();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "loop_stall: %s\n", e.what());
    return 1;
  }
}
