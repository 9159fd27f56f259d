/*
 * Launches real programs and checks what reaches them and what comes back: environment, arguments,
 * working folder, output, exit status and process group. The environment filter is tested alone,
 * as a function from one list to another. The other tests mostly spawn a shell or a sleeper
 * through the fixture, whose `run` drives a task on the main loop until it ends and rethrows its
 * error. The blocking wait is used without that loop. Several tests kill processes and then poll,
 * because a process may take a moment to disappear.
 */
#include "app/platform/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace fs = std::filesystem;
using namespace Nimbrel::Platform;
using namespace std::chrono_literals;

namespace {

struct EnvironmentCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  std::string name;
  std::vector<std::string> parent;
  std::map<std::string, std::string> additions;
  // Compared with its order: the parent's surviving entries come first, then the additions, which
  // a map yields sorted by name.
  std::vector<std::string> want;
};

// GoogleTest calls this to show a parameter in its messages instead of the raw bytes of the
// struct.
void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class ChildEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ChildEnvironment, DropsRedirectingVariablesThenAddsTheLaunchOnes) {
  EXPECT_EQ(childEnvironment(GetParam().parent, GetParam().additions), GetParam().want);
}

// Names are matched closely and by case: PROXY is dropped while PROXY_URL and http_proxy stay, and
// XPGHOST is not taken for PGHOST. The filter applies to the parent's entries alone, so an added
// PORT or PAVONA_CONFIG_FILE survives it. An entry splits at its first equals sign, which keeps
// "A=b=c" whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildEnvironment,
    ::testing::Values(EnvironmentCase{"KeepsOrdinaryVariables", {"HOME=/h", "LANG=C"}, {}, {"HOME=/h", "LANG=C"}},
                      EnvironmentCase{"DropsServerAndDatabaseVariables",
                                      {"PAVONA_PORT=1", "PAVONA_CONFIG_FILE=/evil", "PGHOST=/tmp", "PGPASSWORD=x",
                                       "PGDATA=/d", "PROXY=socks5://x:1", "PATH=/bin"},
                                      {},
                                      {"PATH=/bin"}},
                      EnvironmentCase{"KeepsNamesThatOnlyResembleThem",
                                      {"PAVONA=1", "XPGHOST=1", "PROXY_URL=1", "http_proxy=http://p:3128"},
                                      {},
                                      {"PAVONA=1", "XPGHOST=1", "PROXY_URL=1", "http_proxy=http://p:3128"}},
                      EnvironmentCase{"AdditionsWinAndAreKept",
                                      {"PORT=1", "PAVONA_CONFIG_FILE=/old"},
                                      {{"PAVONA_CONFIG_FILE", "/new"}, {"PORT", "38475"}},
                                      {"PAVONA_CONFIG_FILE=/new", "PORT=38475"}},
                      EnvironmentCase{"SkipsMalformedEntries", {"NOEQUALS", "A=b=c"}, {}, {"A=b=c"}}),
    [](const auto& info) { return info.param.name; });

class ChildProcessTest : public ::testing::Test {
 protected:
  // Runs `task` on the main loop to its end.
  static std::string run(Task<std::string> task) {
    // Turns a task with a result into one without, so both overloads share one driver. The pointer
    // to the local stays good because `run` returns only after the task has ended.
    struct Keep {
      static Task<void> go(Task<std::string> t, std::string* out) { *out = co_await t; }
    };
    std::string result;
    run(Keep::go(std::move(task), &result));
    return result;
  }
  static void run(Task<void> task) {
    std::exception_ptr error;
    bool done = false;
    // A static function rather than a capturing lambda: its parameters are kept in the coroutine's
    // own frame, while captures would live in a closure that may be gone when it resumes.
    struct Driver {
      static Task<void> go(Task<void> t, std::exception_ptr* err, bool* d) {
        // The error is caught and carried out by pointer, so that `done` is set for a failing task
        // too and the wait below can end.
        try {
          co_await t;
        } catch (...) {
          *err = std::current_exception();
        }
        *d = true;
      }
    };
    // Declared after the variables the driver writes to, so it is destroyed before them.
    TaskGroup group;
    group.spawn([&](auto) { return Driver::go(std::move(task), &error, &done); });
    iterateMainLoopUntil([&] { return done; });
    if (error) std::rethrow_exception(error);
  }

  // Polls for up to 200 * 25 ms = 5 seconds. The process need not be a child of this one, so
  // waitpid is no option.
  static bool waitUntilGone(pid_t pid) {
    for (int i = 0; i < 200 && processExists(pid); ++i) std::this_thread::sleep_for(25ms);
    return !processExists(pid);
  }

  // Must stay above `folder_`, which is initialised from it; members are set up in the order of
  // their declaration.
  NimbrelTest::TempFolder temp_{"nimbrel-child"};
  const fs::path folder_ = temp_.path();
};

TEST_F(ChildProcessTest, RunsWithArgumentsEnvironmentWorkingFolderAndLogFile) {
  ::setenv("PAVONA_DATABASE_URL", "postgres://elsewhere", 1);
  ::setenv("PGPORT", "1", 1);
  // The child receives its own copy of this descriptor, so the test closes its copy once the child
  // is spawned.
  const int log = ::open((folder_ / "out.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  LaunchOptions options;
  options.executable = "/bin/sh";
  // After the script, "sh" becomes $0 and the next argument $1. The form ${NAME-unset} prints
  // "unset" for a missing variable but nothing for an empty one, so it proves that the two set
  // above were removed.
  options.arguments = {"-c", "pwd; echo \"$1|${PAVONA_DATABASE_URL-unset}|${PGPORT-unset}|$EXTRA\"; echo err >&2", "sh",
                       "two words; $(not run)"};
  options.environment = {{"EXTRA", "added"}};
  options.workingFolder = folder_;
  options.output = LaunchOptions::Output::file;
  options.outputFile = log;
  const auto child = ChildProcess::spawn(options);
  ::close(log);
  Cancellation cancellation;
  run(child->waitForExit(cancellation));
  ::unsetenv("PAVONA_DATABASE_URL");
  ::unsetenv("PGPORT");
  EXPECT_EQ(child->exitStatus(), 0);
  EXPECT_FALSE(child->isRunning());
  // The path is resolved because the shell may report it without symbolic links. The argument
  // comes out with its space and $(...) untouched, and the error output lands in the same file.
  EXPECT_EQ(NimbrelTest::contentOf(folder_ / "out.log"),
            fs::canonical(folder_).string() + "\ntwo words; $(not run)|unset|unset|added\nerr\n");
}

TEST_F(ChildProcessTest, CommunicateFeedsInputAndCollectsMoreOutputThanAPipeHolds) {
  LaunchOptions options;
  options.executable = "/bin/sh";
  // `cat` ends only when its input is closed, so the input must be closed after writing. The
  // 300000 bytes exceed a pipe's usual 64 KiB, so the child would block if its output were not
  // read while it runs.
  options.arguments = {"-c", "cat; head -c 300000 /dev/zero | tr '\\0' x; exit 3"};
  options.output = LaunchOptions::Output::pipe;
  options.inputPipe = true;
  const auto child = ChildProcess::spawn(options);
  Cancellation cancellation;
  const std::string output = run(child->communicate("ALTER ROLE\n", cancellation));
  EXPECT_EQ(output.size(), 11u + 300000u);
  EXPECT_TRUE(output.starts_with("ALTER ROLE\nxxx"));
  EXPECT_EQ(child->exitStatus(), 3);
}

// GLib may reap a child that ends at once before spawn has returned; its id must still be known.
TEST_F(ChildProcessTest, AChildThatEndsAtOnceKeepsItsId) {
  LaunchOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", "echo $$"};
  options.output = LaunchOptions::Output::pipe;
  for (int i = 0; i < 100; ++i) {
    const auto child = ChildProcess::spawn(options);
    Cancellation cancellation;
    const std::string output = run(child->communicate({}, cancellation));
    // The shell prints its own id, so equality also shows that no other process stands between the
    // spawned one and the shell.
    ASSERT_EQ(output, std::to_string(child->pid()) + "\n");
    EXPECT_EQ(child->exitStatus(), 0);
  }
}

TEST_F(ChildProcessTest, ASpawnFailureCarriesTheSystemsReason) {
  LaunchOptions options;
  options.executable = folder_ / "missing";
  try {
    // A missing program is reported by an exception here, not later through an exit status.
    ChildProcess::spawn(options);
    FAIL() << "spawned";
  } catch (const SystemError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

TEST_F(ChildProcessTest, EveryChildLeadsItsOwnProcessGroupAndTheGroupCanBeKilled) {
  LaunchOptions options;
  options.executable = "/bin/sh";
  // A shell without job control leaves the sleeper in its own group, and `wait` keeps the shell
  // itself alive until the signal.
  options.arguments = {"-c", "sleep 600 & echo $!; wait"};
  options.output = LaunchOptions::Output::pipe;
  const auto child = ChildProcess::spawn(options);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  Cancellation cancellation;
  // Time for the shell to start the sleeper.
  std::this_thread::sleep_for(100ms);
  child->sendSignalToGroup(SIGKILL);
  // The sleeper holds the output pipe open as well, so reading to its end depends on the signal
  // having reached both.
  run(child->communicate("", cancellation));
  EXPECT_EQ(child->exitStatus(), 128 + SIGKILL);
  // The sleeper was in the group too: once it is gone, so is the group.
  for (int i = 0; i < 200 && ::kill(-child->pid(), 0) == 0; ++i) std::this_thread::sleep_for(25ms);
  // Signal 0 sends nothing and just asks whether the target exists; the negative id addresses the
  // group. The call fails once no member is left.
  EXPECT_EQ(::kill(-child->pid(), 0), -1);
}

TEST_F(ChildProcessTest, ChildrenDieWithTheirParent) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // A separate program plays the parent, since the test cannot kill itself. If it cannot be
  // started, _exit leaves without running the test program's own exit handlers.
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(NIMBREL_CHILD_PROCESS_HELPER, NIMBREL_CHILD_PROCESS_HELPER, nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // One byte is held back and the rest starts as zeros, so the text is terminated for atoi.
  char buffer[32] = {};
  ssize_t got = 0;
  // A read may deliver part of the number, so reading goes on until the newline, the end of the
  // pipe, an error or a full buffer.
  while (got < static_cast<ssize_t>(sizeof buffer) - 1) {
    const ssize_t n = ::read(out[0], buffer + got, sizeof buffer - 1 - got);
    if (n <= 0 || std::string_view(buffer, got + n).find('\n') != std::string_view::npos) {
      got += n > 0 ? n : 0;
      break;
    }
    got += n;
  }
  ::close(out[0]);
  const pid_t grandchild = std::atoi(buffer);
  ASSERT_GT(grandchild, 0);
  // Shown to be alive first; otherwise a sleeper that had never run would pass the last check.
  ASSERT_TRUE(processExists(grandchild));
  ::kill(helper, SIGKILL);
  ::waitpid(helper, nullptr, 0);
  EXPECT_TRUE(waitUntilGone(grandchild)) << "sleep " << grandchild << " outlived its parent";
}

TEST_F(ChildProcessTest, BlockingWaitSeesTheExitWhileTheLoopIsNotRunning) {
  LaunchOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"600"};
  const auto child = ChildProcess::spawn(options);
  EXPECT_TRUE(child->isRunning());
  // The time limit passes with the child still running, which is reported as false and leaves it
  // untouched.
  EXPECT_FALSE(child->blockUntilExited(100ms));
  child->sendSignal(SIGTERM);
  EXPECT_TRUE(child->blockUntilExited(10s));
  EXPECT_EQ(child->exitStatus(), 128 + SIGTERM);
  // An ended child keeps its id until it is reaped, so this also shows that the blocking wait
  // collected it.
  EXPECT_FALSE(processExists(child->pid()));
}

TEST(ProcessExists, AnswersForLiveAndDeadIds) {
  EXPECT_TRUE(processExists(::getpid()));
  // Process 1 usually belongs to another user; being refused permission to signal it must still
  // count as existing.
  EXPECT_TRUE(processExists(1));
  // To kill(), zero and negative numbers mean process groups, so they must not be taken for a
  // single live process.
  EXPECT_FALSE(processExists(0));
  EXPECT_FALSE(processExists(-5));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The id is free only because waitpid has just reaped the child.
  EXPECT_FALSE(processExists(child));
}

}  // namespace
