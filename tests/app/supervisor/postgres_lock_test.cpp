/*
 * Exercises the wait for an earlier PostgreSQL server named by the postmaster.pid of a folder. The
 * wait yields true when no such server runs or when it ends in time, and false when it outlives
 * the timeout. A real child process plays the live server, and waited() runs the asynchronous wait
 * to its end.
 */
#include "app/supervisor/postgres_lock.hpp"

#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/process/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Nimbrel::waitForEarlierPostgres;

// The first line is the process id, the part the tests vary. The temporary stream closes at the
// end of the statement, so the file is complete before anyone reads it.
void writeLock(const fs::path& folder, const std::string& firstLine) {
  std::ofstream(folder / "postmaster.pid") << firstLine << "\n/data\n1700000000\n38474\n";
}

bool waited(const fs::path& folder, std::chrono::milliseconds timeout) {
  return NimbrelTest::runTask<bool>(
      [&](const Nimbrel::Platform::Cancellation& c) { return waitForEarlierPostgres(folder, timeout, c); });
}

// A process that looks like the server: "sleep" started under the name "postgres".
struct FakePostgres {
  // The link has to exist before the child starts through it. Linux names a process after the path
  // it was started by, here "postgres".
  explicit FakePostgres(const fs::path& folder) {
    fs::create_symlink("/bin/sleep", folder / "postgres");
    process = std::make_unique<TestSupport::ChildProcess>(
        std::vector<std::string>{(folder / "postgres").string(), "600"}, TestSupport::ChildProcess::Options{});
  }
  std::unique_ptr<TestSupport::ChildProcess> process;
};

TEST(PostgresLock, NoLiveServerMeansNoWait) {
  const NimbrelTest::TempFolder folder("nimbrel-pg-lock");
  // With a timeout of zero, true can only mean that there was nothing to wait for.
  EXPECT_TRUE(waited(folder.path(), 0ms)) << "no lock file";
  writeLock(folder.path(), "not a pid");
  EXPECT_TRUE(waited(folder.path(), 0ms)) << "an unreadable lock file";
  // A stale lock naming a process that is no server (this test).
  writeLock(folder.path(), std::to_string(::getpid()));
  EXPECT_TRUE(waited(folder.path(), 0ms)) << "another program's process";
}

TEST(PostgresLock, WaitsForAStoppingServerWithinItsBound) {
  const NimbrelTest::TempFolder folder("nimbrel-pg-lock-live");
  FakePostgres server(folder.path());
  writeLock(folder.path(), std::to_string(server.process->pid()));
  EXPECT_FALSE(waited(folder.path(), 200ms)) << "the server still runs past the bound";

  // The server stops while the wait runs.
  guint stop = g_timeout_add(
      300,
      [](gpointer data) -> gboolean {
        // A GLib timeout fires only while the main context is being run, so this happens inside
        // the second waited() call.
        auto* process = static_cast<TestSupport::ChildProcess*>(data);
        process->signal(SIGTERM);
        // Reaps the child; as a zombie it would still own its process id.
        process->wait();
        return G_SOURCE_REMOVE;
      },
      server.process.get());
  EXPECT_TRUE(waited(folder.path(), 120s));
  (void)stop;
}

}  // namespace
