#pragma once
// A program started by a test as a child process.
//
//   TestSupport::ChildProcess server({NIMBREL_SERVER_BINARY, "-p", "0"});
//   ASSERT_TRUE(server.wait_for_output("\n")) << server.err();
//   server.signal(SIGTERM);
//   EXPECT_EQ(server.wait(), 0);
//
// The child gets no descriptor of the test but its three standard streams; every descriptor
// the runner opens is closed on exec, so one child never holds another's pipes open. Each wait
// has a deadline and waits all of it unless the awaited thing happens or the child ends first.
// A child still running when its owner goes away gets SIGTERM, SIGKILL when it has not ended
// two seconds later, and is reaped. A child never outlives the test: when the test process
// ends without that (killed by a time-out, say), the kernel sends the child
// Options::death_signal. That signal follows the thread that started the child, so children
// are started on a thread that lives as long as they do (the test's own).
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

class ChildProcess {
 public:
  // Where one of the child's standard streams goes.
  enum class Stream {
    inherit,  // the test's own
    null,     // /dev/null
    pipe,     // a pipe the runner reads (output) or writes (input)
    file,     // appended to Options::log_file (output only)
  };

  struct Options {
    // The child's environment is the test's, less every variable whose name starts with one
    // of `unset_prefixes`, with `environment` set on top.
    std::vector<std::string> unset_prefixes;
    std::vector<std::pair<std::string, std::string>> environment;
    // Empty: the test's working folder.
    std::string working_folder;
    // When the test runs as root, the program runs as this user, with its groups and its
    // HOME, USER and LOGNAME, as runuser would run it; otherwise as the test's own user.
    // Empty: the test's user.
    std::string user;
    Stream input = Stream::null;
    Stream output = Stream::pipe;
    Stream error = Stream::pipe;
    std::string log_file;
    // What the child gets when the thread that started it ends before it does. A program that
    // has children of its own and ends them on a signal (PostgreSQL's SIGQUIT) may ask for it.
    int death_signal = SIGKILL;
  };

  // What wait() returns when the child was ended by a signal, or had not ended in time.
  static constexpr int kSignalled = -1;
  static constexpr int kStillRunning = -2;
  static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(10);
  static constexpr std::chrono::milliseconds kTermGrace = std::chrono::seconds(2);

  // Starts argv[0], a path or a name looked up in PATH, with the test's environment, working
  // folder and user, and standard output and error on pipes. Throws std::runtime_error when
  // it cannot be started.
  explicit ChildProcess(std::vector<std::string> argv);
  ChildProcess(std::vector<std::string> argv, const Options& options);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Reads the piped output until standard output holds `text`. False when the child ended,
  // or closed its standard output, without writing it, or `patience` ran out.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds patience = kPatience);
  // The first complete line of standard output that starts with `prefix`, without its line
  // break; nullopt on the same conditions as wait_for_output().
  std::optional<std::string> wait_for_line(std::string_view prefix, std::chrono::milliseconds patience = kPatience);
  // Reads the piped output until `done`, asked again after every read, holds. False when the
  // child ended, or closed its standard output, without that, or `patience` ran out.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience);
  // Waits for the end while reading the piped output. The exit status, kSignalled, or
  // kStillRunning when `patience` ran out; later calls return the same status.
  int wait(std::chrono::milliseconds patience = kPatience);

  // Sends `number` to the child alone; nothing once it has ended.
  void signal(int number);

  // Writes all of `text` to a piped standard input. False when the child no longer reads it.
  bool write_input(std::string_view text);
  void close_input();

  // Everything read so far from piped standard output and error.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Reads the pipes and watches for the end until `done` holds, the child has ended, or
  // `deadline` passes; what `done` says then.
  bool pump_until(const std::function<bool()>& done, Clock::time_point deadline);
  // Waits up to `timeout_ms` for the open pipes and `watch` (a descriptor, or -1) and reads
  // once from each ready pipe; true when `watch` is ready.
  bool poll_once(int watch, int timeout_ms);
  // Reaps the child if it has ended, then reads what its pipes still hold.
  void reap();
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<int> status_;
  std::string out_;
  std::string err_;
};

}  // namespace TestSupport
