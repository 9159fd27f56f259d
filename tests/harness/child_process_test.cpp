/*
 * Runs short shell scripts and system tools through ChildProcess and checks what the owning test
 * can observe of them. The tests go from captured output and log files, through exit status,
 * signals and the end of the owner, to the environment, folder, user and descriptors a child
 * starts with, and last its input pipe. Where a script installs a trap, the test first waits for
 * its "ready" line, so that a signal cannot arrive before the trap exists. Children still running
 * at the end of a scope are left for the ChildProcess destructor to end.
 */
#include "tests/support/process/child_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::ChildProcess;
using Stream = ChildProcess::Stream;

// The script travels as one argument to sh -c, so its quoting, redirections and $$ are worked out
// by the child's shell and not by the test.
ChildProcess shell(const std::string& script, const ChildProcess::Options& options = {}) {
  return ChildProcess({"/bin/sh", "-c", script}, options);
}

ChildProcess::Options with_input_pipe() {
  ChildProcess::Options options;
  options.input = Stream::pipe;
  return options;
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a fresh folder for the length of a scope. Declare it before the child that uses it: locals
// are destroyed in reverse order, so the child is gone before its folder is removed.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "nimbrel-child-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why it gets the writable
    // buffer of a local string.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The working folder test compares this path with what pwd prints. Were the temporary folder
    // reached through a symbolic link, the unresolved name would differ from it.
    path_ = fs::canonical(pattern);
  }
  ~TempFolder() {
    // The overload with an error code keeps remove_all from throwing out of a destructor, which
    // would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// --- reading output -----------------------------------------------------------------------

TEST(ChildProcessOutput, WaitsForOutputThatComesLate) {
  // A reader that takes one quiet moment for the end of the output fails here.
  ChildProcess child = shell("sleep 0.5; echo first; sleep 0.5; echo 'port: 7'");
  EXPECT_TRUE(child.wait_for_output("first")) << child.out();
  // The result is the whole line, not just the part searched for, and it comes without its
  // newline.
  EXPECT_EQ(child.wait_for_line("port: "), "port: 7");
  EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessOutput, StopsWaitingWhenTheChildEndsWithoutIt) {
  ChildProcess child = shell("echo other; echo problem >&2; exit 4");
  // These waits must end because the child did, and report that the text never came. Status and
  // both streams stay readable afterwards.
  EXPECT_FALSE(child.wait_for_output("never"));
  EXPECT_EQ(child.wait_for_line("never"), std::nullopt);
  EXPECT_EQ(child.wait(), 4);
  EXPECT_EQ(child.out(), "other\n");
  EXPECT_EQ(child.err(), "problem\n");
}

TEST(ChildProcessOutput, StopsWaitingWhenPatienceRunsOut) {
  // sleep prints nothing and far outlasts the three waits of 100 ms, so each of them can end only
  // by running out of patience.
  ChildProcess child({"sleep", "30"});
  EXPECT_FALSE(child.wait_for_output("x", 100ms));
  EXPECT_EQ(child.wait_for_line("x", 100ms), std::nullopt);
  EXPECT_EQ(child.wait(100ms), ChildProcess::kStillRunning);
}

TEST(ChildProcessOutput, LinesAreCompleteAndTheFirstMatchWins) {
  // The output is "a", "port: 12", "port: 13" and then "port: 14" without a newline. The first
  // search stops at 12. The last text never becomes a complete line, so searching for it gives
  // nullopt even after the child has ended.
  ChildProcess child = shell("printf 'a\\nport: 12\\nport: 13\\nport: 14'");
  EXPECT_EQ(child.wait_for_line("port: "), "port: 12");
  EXPECT_EQ(child.wait_for_line("port: 14"), std::nullopt);
  EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessOutput, ReadsStandardErrorWhileWaitingForStandardOutput) {
  // More than a pipe holds: a runner reading only standard output would never see "done".
  ChildProcess child = shell("head -c 300000 /dev/zero >&2; echo done");
  // A Linux pipe holds 65536 bytes by default, so head blocks in its write until someone drains
  // standard error, and the shell reaches echo only after head is done.
  EXPECT_TRUE(child.wait_for_output("done\n"));
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.err().size(), 300000u);
}

TEST(ChildProcessOutput, LogFileTakesBothStreamsAfterWhatItHeld) {
  TempFolder folder;
  const fs::path log = folder.path() / "tools.log";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the child starts.
  std::ofstream(log) << "before\n";
  ChildProcess::Options options;
  options.output = Stream::file;
  options.error = Stream::file;
  options.log_file = log;
  ChildProcess child = shell("echo out; echo err >&2", options);
  EXPECT_EQ(child.wait(), 0);
  // Opening the log with truncation would lose "before", and separate write positions for the two
  // streams would let one overwrite the other.
  EXPECT_EQ(read_file(log), "before\nout\nerr\n");
  EXPECT_EQ(child.out(), "");
}

// --- the end of the child ------------------------------------------------------------------

struct EndCase {
  // Becomes the last part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* script;
  // An exit status, or kSignalled whichever signal ended the child: TERM and KILL give the same
  // value.
  int want;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ChildProcessEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildProcessEnd, WaitGivesTheStatus) {
  ChildProcess child = shell(GetParam().script);
  EXPECT_EQ(child.wait(), GetParam().want);
  // The system hands out the status of an ended child once, so a second call can succeed only if
  // the first result was kept.
  EXPECT_EQ(child.wait(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessEnd,
                         ::testing::Values(EndCase{"Success", "exit 0", 0}, EndCase{"Failure", "exit 3", 3},
                                           EndCase{"Terminated", "kill -TERM $$", ChildProcess::kSignalled},
                                           EndCase{"Killed", "kill -KILL $$", ChildProcess::kSignalled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcessWait, ZeroPatienceStillLooks) {
  ChildProcess child = shell("exit 5");
  // Looked at again and again without waiting, as a caller checking on a server it polls.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // The shell may not have ended yet at the first look, so kStillRunning is accepted and asked
  // again. A wait that returned without looking when given no time would never yield 5, and the
  // loop would give up after ten seconds.
  int status = child.wait(0ms);
  while (status == ChildProcess::kStillRunning && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
    status = child.wait(0ms);
  }
  EXPECT_EQ(status, 5);
}

TEST(ChildProcessSignal, ReachesTheChild) {
  // A shell runs a trap only once its foreground command has finished, so the short sleep bounds
  // the delay before "stopping" to about 0.1 seconds.
  ChildProcess child = shell("trap 'echo stopping; exit 7' TERM; echo ready; while :; do sleep 0.1; done");
  ASSERT_TRUE(child.wait_for_output("ready\n"));
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 7);
  EXPECT_EQ(child.out(), "ready\nstopping\n");
}

TEST(ChildProcessSignal, OwnerGoingAwayKillsAndReapsTheChild) {
  pid_t pid = 0;
  {
    ChildProcess child({"sleep", "30"});
    pid = child.pid();
  }
  // A zombie would still take the signal.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Signal 0 delivers nothing and just checks the pid. The errno matters because EPERM also
  // returns -1, yet would mean that a process with this pid still exists.
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessSignal, OwnerGoingAwayKillsAChildThatIgnoresTerm) {
  pid_t pid = 0;
  {
    ChildProcess child = shell("trap '' TERM; echo ready; while :; do sleep 0.1; done");
    // Without this wait the first TERM could hit the shell before its trap is set, and the test
    // would pass without the child ever having ignored anything.
    ASSERT_TRUE(child.wait_for_output("ready\n"));
    pid = child.pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessSignal, OwnerGoingAwayEndsAProgramRunAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "programs run as another user only when the test runs as root";
  TempFolder folder;
  // mkdtemp creates the folder for its owner alone, here root, so the other user could not create
  // the mark in it.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  const fs::path mark = folder.path() / "ended";
  ChildProcess::Options options;
  options.user = "nobody";
  {
    ChildProcess child({"/bin/sh", "-c",
                        "trap 'touch " + mark.string() +
                            "; exit 0' TERM; echo ready; "
                            "while :; do sleep 0.1; done"},
                       options);
    ASSERT_TRUE(child.wait_for_output("ready\n")) << child.err();
  }
  // The signal has to reach the shell itself, or it would go on as an orphan.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(mark) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(mark));
}

// --- what the child gets ------------------------------------------------------------------

TEST(ChildProcessStart, EnvironmentIsTheTestsWithChanges) {
  ::setenv("NIMBREL_CHILD_KEPT", "1", 1);
  ::setenv("NIMBREL_CHILD_DROPPED_A", "1", 1);
  ::setenv("NIMBREL_CHILD_DROPPED_B", "1", 1);
  ::setenv("NIMBREL_CHILD_REPLACED", "parent", 1);
  ChildProcess::Options options;
  // One prefix has to remove both the _A and the _B variable.
  options.unset_prefixes = {"NIMBREL_CHILD_DROPPED"};
  // The first entry overrides a variable the test itself has set, and must show up once, with the
  // new value. The second shows that an equals sign inside a value survives.
  options.environment = {{"NIMBREL_CHILD_REPLACED", "child"}, {"NIMBREL_CHILD_NEW", "a=b"}};
  ChildProcess child({"env"}, options);
  EXPECT_EQ(child.wait(), 0);
  // The variables were set in the test process itself and would otherwise leak into later tests.
  for (const char* name :
       {"NIMBREL_CHILD_KEPT", "NIMBREL_CHILD_DROPPED_A", "NIMBREL_CHILD_DROPPED_B", "NIMBREL_CHILD_REPLACED"})
    ::unsetenv(name);
  std::vector<std::string> ours;
  std::istringstream lines(child.out());
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("NIMBREL_CHILD_")) ours.push_back(line);
  // env promises no order, so the lines are sorted before comparing.
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"NIMBREL_CHILD_KEPT=1", "NIMBREL_CHILD_NEW=a=b",
                                            "NIMBREL_CHILD_REPLACED=child"}));
}

TEST(ChildProcessStart, WorkingFolder) {
  TempFolder folder;
  ChildProcess::Options options;
  options.working_folder = folder.path().string();
  ChildProcess child({"pwd"}, options);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.out(), folder.path().string() + "\n");
}

TEST(ChildProcessStart, RunsAsTheGivenUserOnlyWhenTheTestIsRoot) {
  ChildProcess::Options options;
  options.user = "nobody";
  // The user's own variables win over the test's, as under runuser.
  options.environment = {{"HOME", "/the/tests/home"}};
  // id -Gn lists supplementary groups too, so under root the comparison below also fails if the
  // child kept any of root's groups.
  ChildProcess child({"/bin/sh", "-c", "echo $(id -un) $(id -Gn) $HOME $USER $LOGNAME"}, options);
  EXPECT_EQ(child.wait(), 0) << child.err();
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string group = ::getgrgid(nobody->pw_gid)->gr_name;
    EXPECT_EQ(child.out(), "nobody " + group + " " + nobody->pw_dir + " nobody nobody\n");
  } else {
    const std::string own = ::getpwuid(::geteuid())->pw_name;
    // Without root the user option has no effect and HOME comes from the options. The groups, USER
    // and LOGNAME depend on who runs the test and are not compared.
    EXPECT_TRUE(child.out().starts_with(own + " ")) << child.out();
    EXPECT_NE(child.out().find(" /the/tests/home "), std::string::npos) << child.out();
  }
}

TEST(ChildProcessStart, UnknownProgramThrows) {
  // A program that cannot be started is reported by the constructor, not as an exit status from
  // wait.
  EXPECT_THROW(ChildProcess({"/nonexistent/program"}), std::runtime_error);
}

TEST(ChildProcessStart, DescriptorsOfTheTestStayWithTheTest) {
  // Opened without O_CLOEXEC, so exec by itself would leave the descriptor open in the child.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // /proc/self is the process of test itself, which exits with 1 when the path does not exist.
  ChildProcess child({"test", "-e", "/proc/self/fd/" + std::to_string(stray)});
  EXPECT_EQ(child.wait(), 1);
  ::close(stray);
}

// --- standard input ---------------------------------------------------------------------

TEST(ChildProcessInput, ReachesTheChildUntilClosed) {
  ChildProcess child({"cat"}, with_input_pipe());
  EXPECT_TRUE(child.write_input("one\n"));
  // Waiting between the two writes shows that input arrives while the pipe is still open, not just
  // once it is closed.
  EXPECT_TRUE(child.wait_for_output("one\n"));
  EXPECT_TRUE(child.write_input("two\n"));
  child.close_input();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.out(), "one\ntwo\n");
}

TEST(ChildProcessInput, ClosingReachesTheChildWhileAnotherRuns) {
  // Had the second child inherited the first one's input pipe, cat would never see its end.
  ChildProcess first({"cat"}, with_input_pipe());
  // This child has to start while the first pipe is open and outlive first.wait(). If it ended
  // early, an inherited copy of the pipe would close with it and the mistake would go unnoticed.
  ChildProcess second({"sleep", "30"}, with_input_pipe());
  first.close_input();
  EXPECT_EQ(first.wait(), 0);
}

TEST(ChildProcessInput, WritingToAChildThatEndedFails) {
  ChildProcess child = shell("exit 0", with_input_pipe());
  // While the child runs, a write could still land in the pipe's buffer and succeed. After its end
  // nobody reads, and the call has to return false instead of letting SIGPIPE end the test
  // program.
  ASSERT_EQ(child.wait(), 0);
  EXPECT_FALSE(child.write_input("late"));
}

}  // namespace
