#include "tests/server/startup/server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace StartupTest {

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 10s;

// Appends what is readable on `fd` within `timeout_ms`; false when nothing was.
bool drain(int fd, std::string& into, int timeout_ms) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args,
                             const EnvironmentOverrides& environment,
                             const std::string& working_folder) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

  std::vector<std::string> argv_text = {NIMBREL_SERVER_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PAVONA_", 7) != 0) env_text.emplace_back(*e);
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_fd_);
  ::close(err_fd_);
}

bool ServerProcess::read_some(int timeout_ms) {
  const bool got_out = drain(out_fd_, out_, timeout_ms);
  const bool got_err = drain(err_fd_, err_, got_out ? 0 : timeout_ms);
  return got_out || got_err;
}

bool ServerProcess::reap() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (read_some(10)) {
  }
  return true;
}

bool ServerProcess::wait_for_output(const std::string& text) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    if (!read_some(50) && reap()) return out_.find(text) != std::string::npos;
  }
  return true;
}

int ServerProcess::wait() {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!reap()) {
    if (std::chrono::steady_clock::now() >= give_up) return -2;
    read_some(10);
  }
  return exit_status_;
}

void ServerProcess::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

}  // namespace StartupTest
