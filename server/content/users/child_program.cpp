/*
 * Starts a program with its standard input and output tied to this process, then feeds the one and
 * drains the other from a single poll loop. The loop ends when the output reaches its end, after
 * which the exit status is collected. One deadline, fixed on entry, covers both phases. Once the
 * child has started, the error paths kill and reap it before they throw.
 */
#include "server/content/users/child_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

extern char** environ;

namespace Pavona::Users {

namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of a file descriptor, with -1 for none. reset may be called early and again by the
// destructor, as the second call finds -1; copying is barred because two owners would close the
// same number twice.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int* put() { return &fd_; }

 private:
  int fd_ = -1;
};

// Takes the error as an argument because posix_spawnp returns its error instead of setting errno,
// and because cleaning up before the call may overwrite errno.
[[noreturn]] void fail(const std::string& what, int error) {
  throw ChildProgramError(what + ": " + std::strerror(error));
}

// The child's exit status, waiting at most until `until`; nullopt when it is still running.
std::optional<int> reap(pid_t pid, Clock::time_point until) {
  for (;;) {
    int status = 0;
    // waitpid has no timeout of its own, so the child is asked without blocking every 2 ms. The
    // first question comes before the clock is read, so a child that has already ended is
    // collected even past the deadline.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// SIGKILL cannot be caught or ignored, so the wait without a limit does come to an end.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ChildProgramResult run_child_program(const std::vector<std::string>& argv, std::string_view input,
                                     std::size_t max_output, std::chrono::milliseconds deadline) {
  if (argv.empty()) throw ChildProgramError("child program: no program named");
  const Clock::time_point until = Clock::now() + deadline;

  // Standard input is a socket rather than a pipe so that writing to a program that has gone
  // can use MSG_NOSIGNAL instead of relying on the process ignoring SIGPIPE.
  int input_pair[2];
  // Close-on-exec from the moment of creation: a child started by another thread meanwhile would
  // otherwise inherit these ends and hold them open.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pair) != 0) fail("socketpair", errno);
  Descriptor input_ours(input_pair[0]), input_theirs(input_pair[1]);
  int output_pipe[2];
  if (::pipe2(output_pipe, O_CLOEXEC) != 0) fail("pipe", errno);
  Descriptor output_ours(output_pipe[0]), output_theirs(output_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag and so survive into the program. The
  // actions run in the order added; closing from 3 upwards must come last, after the sources have
  // been duplicated.
  posix_spawn_file_actions_adddup2(&actions, input_theirs.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output_theirs.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fail("cannot start " + argv[0], spawned);
  // The child's ends must be closed here. While this process held the output's write end, read
  // would never report the end and the loop would run into its deadline.
  input_theirs.reset();
  output_theirs.reset();
  ::fcntl(input_ours.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(output_ours.get(), F_SETFL, O_NONBLOCK);

  ChildProgramResult result;
  std::size_t written = 0;
  // Nothing to send, so the program sees the end of its input at once.
  if (input.empty()) input_ours.reset();
  char buffer[16384];
  while (output_ours.get() >= 0) {
    // The cast drops fractions: with 0.9 ms left the count is 0 and the time is up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      kill_and_reap(pid);
      throw ChildProgramError(argv[0] + " did not end in time");
    }
    // Both directions are watched together. Sending all the input first could lock up, with the
    // child blocked on a full output pipe and no longer reading.
    pollfd waits[2] = {{output_ours.get(), POLLIN, 0}, {input_ours.get(), POLLOUT, 0}};
    const nfds_t count = input_ours.get() >= 0 ? 2 : 1;
    if (::poll(waits, count, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      const int error = errno;
      kill_and_reap(pid);
      fail("poll", error);
    }
    if (count == 2 && (waits[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n =
          ::send(input_ours.get(), input.data() + written, input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
      // A send may take only part: if 65536 of 100000 bytes go, the next one starts at offset
      // 65536.
      if (n > 0) written += static_cast<std::size_t>(n);
      // A program that stops reading early has its say through its exit status.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) input_ours.reset();
    }
    if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(output_ours.get(), buffer, sizeof buffer);
      if (n == 0) {
        output_ours.reset();
      } else if (n > 0) {
        // Tested before appending, so the result never exceeds the bound. With a bound of 100 and
        // 90 bytes held, 10 more pass and 11 end the program.
        if (result.output.size() + static_cast<std::size_t>(n) > max_output) {
          kill_and_reap(pid);
          throw ChildProgramError(argv[0] + " wrote more than " + std::to_string(max_output) + " bytes");
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
      } else if (errno != EAGAIN && errno != EINTR) {
        const int error = errno;
        kill_and_reap(pid);
        fail("reading from " + argv[0], error);
      }
    }
  }
  // A program may close its output and still be reading; closing its input lets it finish before
  // reap waits for it.
  input_ours.reset();
  const std::optional<int> status = reap(pid, until);
  if (!status) {
    kill_and_reap(pid);
    throw ChildProgramError(argv[0] + " did not end in time");
  }
  result.status = *status;
  return result;
}

}  // namespace Pavona::Users
