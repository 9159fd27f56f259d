// Starts and stops the PostgreSQL cluster that the database tests of one ctest run share:
//   pg_cluster start STATE_FILE   start a cluster and describe it in STATE_FILE
//   pg_cluster stop STATE_FILE    stop it and remove its folder and STATE_FILE
#include "tests/support/pg/cluster.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pg_cluster start|stop STATE_FILE\n");
    return 2;
  }
  const std::string command = argv[1];
  const std::string state_file = argv[2];
  try {
    // A cluster left behind by a run that never reached its cleanup goes first.
    if (auto earlier = TestSupport::PgCluster::load(state_file)) earlier->stop();
    std::filesystem::remove(state_file);
    if (command == "stop") return 0;
    if (command != "start") {
      std::fprintf(stderr, "pg_cluster: unknown command %s\n", command.c_str());
      return 2;
    }
    const TestSupport::PgCluster cluster =
        TestSupport::PgCluster::start(TestSupport::PgCluster::Lifetime::until_stopped);
    cluster.save(state_file);
    std::printf("PostgreSQL test cluster at %s\n", cluster.url().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pg_cluster: %s\n", e.what());
    return 1;
  }
}
