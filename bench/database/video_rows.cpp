// Statements per second of point reads, inserts and rewrites of `videos` rows through the
// server's pool and query module: one loop thread, N connections, N coroutines each running
// one statement after another on ids drawn at random.
//
//   video_rows URL document                       the information document the rows carry
//   video_rows URL setup ROWS                     schema, and rows "1" to "ROWS"
//   video_rows URL select-row|select-record|update|insert N SECONDS ROWS
//
// Both select modes read rows 1..ROWS. select-row runs the statement on the pool and reaches
// the row's values as text, as a client that builds nothing would; select-record reads each
// row into a Video through the query module, which parses its JSON document. update rewrites
// rows, insert adds rows with ids from 100000000 up, one range per run so that the rows are
// new. Prints the mode and the statements per second.
#include "bench/database/video_document.hpp"
#include "lib/json/writer.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/videos.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace Core = Pavona::Core;
namespace Pg = Pavona::Pg;
namespace Database = Pavona::Database;
using Core::Task;

namespace {

struct Run {
  Run(Pg::Pool& p, std::string m, std::int64_t r, std::int64_t first)
      : pool(p), mode(std::move(m)), rows(r), first_new_id(first) {}
  Pg::Pool& pool;
  std::string mode;
  std::int64_t rows;
  std::int64_t first_new_id;
  bool stop = false;
  std::int64_t statements = 0;
  int running = 0;
  Core::Event finished;
};

Task<void> statement(Run& run, Pavona::Video& video, std::int64_t id) {
  if (run.mode == "select-row") {
    Pg::Result rows = co_await run.pool.query("  SELECT * FROM videos\n  WHERE id = $1", std::to_string(id));
    if (rows.size() != 1) throw std::runtime_error("a seeded row is missing");
    const Pg::Row row = rows.row(0);
    if (row.cell("id").text.empty() || row.cell("info").text.empty() || row.cell("updated").text.empty())
      throw std::runtime_error("a seeded row is empty");
  } else if (run.mode == "select-record") {
    std::optional<Pavona::Video> row = co_await Database::Videos::select(run.pool, std::to_string(id));
    if (!row) throw std::runtime_error("a seeded row is missing");
  } else if (run.mode == "update") {
    video.id = std::to_string(id);
    co_await Database::Videos::update(run.pool, video);
  } else {
    video.id = std::to_string(id);
    co_await Database::Videos::insert(run.pool, video);
  }
}

Task<void> worker(Run& run, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> existing(1, run.rows);
  Pavona::Video video{"", BenchDatabase::video_document(), std::chrono::system_clock::now()};
  std::int64_t next_new = run.first_new_id + static_cast<std::int64_t>(seed) * 100000000;
  while (!run.stop) {
    const std::int64_t id = run.mode == "insert" ? next_new++ : existing(random);
    try {
      co_await statement(run, video, id);
    } catch (const std::exception& e) {
      std::cerr << run.mode << ": " << e.what() << std::endl;
      std::exit(1);
    }
    ++run.statements;
  }
  if (--run.running == 0) run.finished.notify_all();
}

Task<void> setup(Pg::Pool& pool, std::int64_t rows) {
  std::ostringstream quiet;
  Database::Migrator migrator(pool, Database::MIGRATION_CLASSES(), quiet);
  co_await migrator.migrate();
  const std::string info = Json::write(boost::json::value(BenchDatabase::video_document()));
  co_await pool.exec("INSERT INTO videos SELECT g::text, $1, now() FROM generate_series(1, $2) g", info, rows);
}

Task<void> main_task(std::string url, std::string mode, int connections, int seconds, std::int64_t rows) {
  const std::string n = std::to_string(connections);
  const std::string options = "initial_pool_size=" + n + "&max_pool_size=" + n + "&max_idle_pool_size=" + n;
  Pg::Pool pool = co_await Pg::Pool::open(url + (url.find('?') == std::string::npos ? "?" : "&") + options);
  if (mode == "setup") {
    co_await setup(pool, rows);
    co_return;
  }
  std::random_device entropy;
  Run run(pool, mode, rows, 100000000 + static_cast<std::int64_t>(entropy() % 1000) * 1000000000);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < connections; ++i) {
    ++run.running;
    Core::spawn(worker(run, static_cast<unsigned>(i)), "worker");
  }
  co_await Core::sleep(std::chrono::seconds(seconds));
  run.stop = true;
  while (run.running > 0) co_await run.finished.wait(Core::kNoDeadline);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::cout << mode << " tps " << static_cast<double>(run.statements) / elapsed.count() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: video_rows URL document | setup ROWS | "
                 "select-row|select-record|update|insert N SECONDS ROWS\n";
    return 2;
  }
  const std::string url = argv[1];
  const std::string mode = argv[2];
  if (mode == "document") {
    std::cout << Json::write(boost::json::value(BenchDatabase::video_document())) << std::endl;
    return 0;
  }
  const bool setup_mode = mode == "setup";
  const bool known =
      setup_mode || mode == "select-row" || mode == "select-record" || mode == "update" || mode == "insert";
  if (!known || (setup_mode && argc != 4) || (!setup_mode && argc != 6)) {
    std::cerr << "wrong arguments\n";
    return 2;
  }
  const int connections = setup_mode ? 1 : std::atoi(argv[3]);
  const int seconds = setup_mode ? 0 : std::atoi(argv[4]);
  const std::int64_t rows = std::atoll(argv[setup_mode ? 3 : 5]);
  Core::spawn(main_task(url, mode, connections, seconds, rows), "video_rows");
  Core::run();
  return 0;
}
