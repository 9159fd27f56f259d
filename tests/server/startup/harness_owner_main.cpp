// A test program that owns what the process harness starts, for the test that kills it: a
// PostgreSQL cluster of its own, the server program on it and, when it runs as root, a program
// run as the user "nobody". Once all of them run it prints
//   owner ready <cluster folder> <server's working folder>
// and waits to be killed.
#include "tests/server/startup/server_process.hpp"
#include "tests/support/pg/cluster.hpp"
#include "tests/support/process/child_process.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

int main() {
  try {
    const TestSupport::PgCluster cluster = TestSupport::PgCluster::start();
    StartupTest::WorkingFolder folder;
    StartupTest::ServerProcess server({}, {{"PAVONA_CONFIG", StartupTest::config_text(cluster.url())}},
                                      folder.path().string());
    if (!server.wait_for_output(StartupTest::kReadyPrefix, std::chrono::minutes(1))) {
      std::fprintf(stderr, "harness_owner: the server did not start:\n%s%s\n", server.out().c_str(),
                   server.err().c_str());
      cluster.stop();
      return 1;
    }
    TestSupport::ChildProcess::Options as_nobody;
    as_nobody.user = "nobody";
    TestSupport::ChildProcess sleeper({"sleep", "600"}, as_nobody);
    std::printf("owner ready %s %s\n", cluster.folder().c_str(), folder.path().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harness_owner: %s\n", e.what());
    return 1;
  }
}
