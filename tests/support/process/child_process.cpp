#include "tests/support/process/child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace TestSupport {

namespace {

std::runtime_error failure(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

std::vector<std::string> environment_of(const ChildProcess::Options& options) {
  auto unset = [&options](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& prefix : options.unset_prefixes)
      if (name.starts_with(prefix)) return true;
    for (const auto& [key, value] : options.environment)
      if (name == key) return true;
    return false;
  };
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry)
    if (!unset(*entry)) out.emplace_back(*entry);
  for (const auto& [key, value] : options.environment) out.push_back(std::string(key).append("=").append(value));
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size());
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Who the child becomes when the test runs as root: the user's ids, groups and the variables
// runuser would set for it.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::pair<std::string, std::string>> environment;
};

Identity identity_of(const std::string& user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) throw failure("cannot look up the user " + user, error);
  if (!found) throw std::runtime_error("no user " + user + " to run a program as");
  Identity identity;
  identity.uid = found->pw_uid;
  identity.gid = found->pw_gid;
  int count = 16;
  identity.groups.resize(static_cast<std::size_t>(count));
  while (::getgrouplist(found->pw_name, found->pw_gid, identity.groups.data(), &count) < 0)
    identity.groups.resize(static_cast<std::size_t>(count));
  identity.groups.resize(static_cast<std::size_t>(count));
  identity.environment = {{"HOME", found->pw_dir}, {"USER", found->pw_name}, {"LOGNAME", found->pw_name}};
  return identity;
}

// The program's path: `name` itself when it holds a slash, else the first executable file of
// that name in the test's PATH; empty when there is none.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

// The child's standard streams and the parent's ends of the pipes, released together.
class Streams {
 public:
  Streams() = default;
  ~Streams() {
    for (int& fd : child_ends_) close_fd(fd);
    for (int& fd : parent_ends_) close_fd(fd);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  // Prepares standard stream `target` (0, 1 or 2) of the child.
  void stream(int target, ChildProcess::Stream how, const std::string& log_file) {
    using Stream = ChildProcess::Stream;
    const bool input = target == STDIN_FILENO;
    switch (how) {
      case Stream::inherit: return;
      case Stream::null: open_[target] = {"/dev/null", input ? O_RDONLY : O_WRONLY}; return;
      case Stream::file:
        if (input || log_file.empty()) throw std::invalid_argument("a log file is for standard output or error only");
        open_[target] = {log_file, O_WRONLY | O_CREAT | O_APPEND};
        return;
      case Stream::pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw failure("pipe", errno);
        child_ends_[target] = input ? ends[0] : ends[1];
        parent_ends_[target] = input ? ends[1] : ends[0];
        return;
      }
    }
  }

  // In the child, between fork and exec: puts the streams in place. Only system calls here.
  // False, with errno, when one cannot be opened.
  bool put_in_place() const {
    for (int target = 0; target < 3; ++target) {
      int fd = child_ends_[target];
      if (!open_[target].path.empty()) {
        fd = ::open(open_[target].path.c_str(), open_[target].flags | O_CLOEXEC, 0644);
        if (fd < 0) return false;
      }
      if (fd < 0) continue;
      // The copy dup2 makes has no close-on-exec flag: only it reaches the program.
      if (fd == target ? ::fcntl(fd, F_SETFD, 0) != 0 : ::dup2(fd, target) < 0) return false;
    }
    return true;
  }

  void close_child_ends() {
    for (int& fd : child_ends_) close_fd(fd);
  }
  int take_parent_end(int target) {
    const int fd = parent_ends_[target];
    parent_ends_[target] = -1;
    return fd;
  }

 private:
  struct Opened {
    std::string path;
    int flags = 0;
  };
  Opened open_[3];
  int child_ends_[3] = {-1, -1, -1};
  int parent_ends_[3] = {-1, -1, -1};
};

// Everything the child does between fork and exec, made ready before the fork: after it only
// system calls run, as the test may have other threads that hold locks.
struct Launch {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* working_folder;  // nullptr: the test's
  const Streams* streams;
  const Identity* identity;  // nullptr: the test's user
  int death_signal;
  pid_t parent;
  int report;  // the close-on-exec pipe that takes errno when the start fails
};

[[noreturn]] void fail_in_child(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void become_program(const Launch& launch) {
  if (!launch.streams->put_in_place()) fail_in_child(launch.report);
  if (launch.working_folder && ::chdir(launch.working_folder) != 0) fail_in_child(launch.report);
  // Whatever the test opened without close-on-exec stays with the test.
  if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail_in_child(launch.report);
  if (const Identity* who = launch.identity) {
    if (::setgroups(who->groups.size(), who->groups.data()) != 0 || ::setgid(who->gid) != 0 || ::setuid(who->uid) != 0)
      fail_in_child(launch.report);
  }
  // After the change of user, which would clear it. A test that ended before this point left
  // its child to init: the check after it catches that.
  if (::prctl(PR_SET_PDEATHSIG, launch.death_signal) != 0) fail_in_child(launch.report);
  if (::getppid() != launch.parent) ::_exit(127);
  // Signals the test ignores or blocks are the program's defaults again. The child stays in
  // the test's process group, so that an interrupt from the terminal ends it with the test.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
    ::sigaction(number, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(launch.program, launch.argv, launch.envp);
  fail_in_child(launch.report);
}

// Appends one read from `fd`; closes it at the end of the stream or on an error.
void read_once(int& fd, std::string& into) {
  char buffer[16384];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close_fd(fd);
  }
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv) : ChildProcess(std::move(argv), {}) {}

ChildProcess::ChildProcess(std::vector<std::string> args, const Options& options) {
  if (args.empty()) throw std::invalid_argument("no program to start");
  std::optional<Identity> identity;
  Options own = options;
  if (!options.user.empty() && ::geteuid() == 0) {
    identity = identity_of(options.user);
    for (const auto& variable : identity->environment) {
      std::erase_if(own.environment, [&](const auto& set) { return set.first == variable.first; });
      own.environment.push_back(variable);
    }
  }
  const std::string program = program_path(args[0]);
  if (program.empty()) throw failure("cannot start " + args[0], ENOENT);
  std::vector<std::string> env = environment_of(own);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(env);

  Streams streams;
  streams.stream(STDIN_FILENO, options.input, options.log_file);
  streams.stream(STDOUT_FILENO, options.output, options.log_file);
  streams.stream(STDERR_FILENO, options.error, options.log_file);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw failure("pipe", errno);
  const Launch launch{program.c_str(),
                      arg_pointers.data(),
                      env_pointers.data(),
                      options.working_folder.empty() ? nullptr : options.working_folder.c_str(),
                      &streams,
                      identity ? &*identity : nullptr,
                      options.death_signal,
                      ::getpid(),
                      report[1]};

  // No handler of the test may run in the child before exec: every signal waits until the
  // child has reset them.
  sigset_t all, old_mask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  pid_ = ::fork();
  if (pid_ == 0) become_program(launch);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::close(report[1]);
  streams.close_child_ends();
  if (pid_ < 0) {
    ::close(report[0]);
    throw failure("fork", fork_error);
  }
  // The report pipe closes at exec; errno comes through it when the start failed.
  int start_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &start_error, sizeof start_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    throw failure("cannot start " + args[0], start_error);
  }
  // glibc 2.36 declares pidfd_open without C linkage; the system call has none of that.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    const int open_error = errno;
    release();
    throw failure("pidfd_open", open_error);
  }
  in_fd_ = streams.take_parent_end(STDIN_FILENO);
  out_fd_ = streams.take_parent_end(STDOUT_FILENO);
  err_fd_ = streams.take_parent_end(STDERR_FILENO);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      in_fd_(std::exchange(other.in_fd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    in_fd_ = std::exchange(other.in_fd_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  if (pid_ > 0 && !status_) {
    // SIGTERM first: a program that has children of its own gets to end them.
    ::kill(pid_, SIGTERM);
    pollfd ended{pidfd_, POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(kTermGrace.count())) != 1) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  close_fd(pidfd_);
}

bool ChildProcess::poll_once(int watch, int timeout_ms) {
  struct Pipe {
    int* fd;
    std::string* into;
  };
  Pipe pipes[2];
  pollfd fds[3];
  nfds_t count = 0;
  if (watch >= 0) fds[count++] = {watch, POLLIN, 0};
  const nfds_t first_pipe = count;
  for (Pipe pipe : {Pipe{&out_fd_, &out_}, Pipe{&err_fd_, &err_}}) {
    if (*pipe.fd < 0) continue;
    pipes[count - first_pipe] = pipe;
    fds[count++] = {*pipe.fd, POLLIN, 0};
  }
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0 && errno != EINTR) throw failure("poll", errno);
  if (ready <= 0) return false;
  for (nfds_t i = first_pipe; i < count; ++i)
    if (fds[i].revents != 0) read_once(*pipes[i - first_pipe].fd, *pipes[i - first_pipe].into);
  return watch >= 0 && fds[0].revents != 0;
}

void ChildProcess::reap() {
  int status = 0;
  if (status_ || ::waitpid(pid_, &status, WNOHANG) != pid_) return;
  status_ = status;
  close_fd(pidfd_);
  // What the child wrote is in the pipes by now. A descendant may hold them open, so this
  // stops at the first moment nothing more is there.
  for (;;) {
    const std::size_t read_before = out_.size() + err_.size();
    const int open_before = (out_fd_ >= 0) + (err_fd_ >= 0);
    if (open_before == 0) return;
    poll_once(-1, 0);
    if (out_.size() + err_.size() == read_before && (out_fd_ >= 0) + (err_fd_ >= 0) == open_before) return;
  }
}

bool ChildProcess::pump_until(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    if (done()) return true;
    if (status_ || pid_ <= 0) return false;
    // With no time left this still looks once, so that a wait of zero sees an ended child.
    const int timeout_ms = milliseconds_until(deadline);
    if (poll_once(pidfd_, timeout_ms)) reap();
    if (timeout_ms == 0) return done();
  }
}

bool ChildProcess::wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  pump_until([&] { return done() || out_fd_ < 0; }, Clock::now() + patience);
  return done();
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds patience) {
  return wait_until([&] { return out_.find(text) != std::string::npos; }, patience);
}

std::optional<std::string> ChildProcess::wait_for_line(std::string_view prefix, std::chrono::milliseconds patience) {
  std::optional<std::string> line;
  auto find = [&] {
    for (std::size_t start = 0; start < out_.size();) {
      const std::size_t end = out_.find('\n', start);
      if (end == std::string::npos) return false;
      if (std::string_view(out_).substr(start, end - start).starts_with(prefix)) {
        line = out_.substr(start, end - start);
        return true;
      }
      start = end + 1;
    }
    return false;
  };
  wait_until(find, patience);
  return line;
}

int ChildProcess::wait(std::chrono::milliseconds patience) {
  pump_until([this] { return status_.has_value(); }, Clock::now() + patience);
  if (!status_) return kStillRunning;
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : kSignalled;
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

bool ChildProcess::write_input(std::string_view text) {
  if (in_fd_ < 0) return false;
  // A child that closed its input would otherwise end the test with SIGPIPE.
  sigset_t broken_pipe, old_mask;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &old_mask);
  bool written = true;
  while (!text.empty()) {
    const ssize_t n = ::write(in_fd_, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      written = false;
      if (errno == EPIPE && !sigismember(&old_mask, SIGPIPE)) {
        const timespec now{};
        ::sigtimedwait(&broken_pipe, nullptr, &now);
      }
      break;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return written;
}

void ChildProcess::close_input() { close_fd(in_fd_); }

}  // namespace TestSupport
