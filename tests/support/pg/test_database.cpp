#include "tests/support/pg/test_database.hpp"

#include "tests/support/tree/tree_paths.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

namespace TestSupport {

namespace {

// The harness runs on the test's own thread, outside the server's loop, so plain blocking
// libpq calls are fine here.
void run_admin(const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(pg_cluster().url().c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("Test cluster: ") + PQerrorMessage(conn.get()));
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), sql.c_str()), PQclear);
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
    throw std::runtime_error("Test cluster: " + sql + ": " + PQerrorMessage(conn.get()));
}

struct OwnCluster {
  ~OwnCluster() {
    if (cluster) cluster->stop();
  }
  std::optional<PgCluster> cluster;
};

}  // namespace

const PgCluster& pg_cluster() {
  static OwnCluster own;
  static std::optional<PgCluster> shared = PgCluster::load(NIMBREL_PG_CLUSTER_FILE);
  static const PgCluster& chosen = [&]() -> const PgCluster& {
    if (shared && shared->answers()) return *shared;
    own.cluster = PgCluster::start();
    return *own.cluster;
  }();
  return chosen;
}

TestDatabase::TestDatabase() {
  static std::atomic<int> counter{0};
  std::random_device random;
  name_ =
      "test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(random() % 1000000);
  run_admin("CREATE DATABASE " + name_);
}

TestDatabase::~TestDatabase() {
  try {
    run_admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster may already be going away at the end of the run.
  }
}

std::string TestDatabase::url(std::string_view query) const {
  std::string out = pg_cluster().url(name_);
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (!query.empty()) out += "?" + std::string(query);
#pragma GCC diagnostic pop
  return out;
}

}  // namespace TestSupport
