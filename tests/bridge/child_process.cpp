/*
 * Forks and executes a program with one pipe on its standard output and one on its standard error,
 * and keeps the read ends and the pid until the object dies. A caller ends the child in one of two
 * ways: finish() reads both pipes to end of input and then reaps the child, while stop() kills it
 * first and then takes what is left in the pipes. Both leave pid_ at -1, which turns the later
 * kill() in the destructor into a no-op. The free functions at the end unwrap and wrap a single
 * native messaging frame.
 */
#include "tests/bridge/child_process.hpp"

#include "bridge/protocol/native_messaging_frame.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

using namespace Orvel::Bridge;

extern char** environ;

namespace BridgeTest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& environment, int input,
                           bool ownProcessGroup)
    : ownProcessGroup_(ownProcessGroup) {
  // Everything that allocates happens before the fork. Another thread may hold the heap lock at
  // that moment, and in the child nobody would ever release it.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> envText;
  envText.reserve(variables.size());
  for (const auto& [name, value] : variables) envText.push_back(std::string(name).append("=").append(value));
  std::vector<char*> envp;
  envp.reserve(envText.size() + 1);
  // These pointers lead into envText, so it must be complete by now and stay unchanged until
  // execve.
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends out of other children; an inherited write end would delay
  // end of input. The copies made by dup2 below lose the flag and survive the exec.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // A test that crashes or is killed by its time-out takes the host with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal will never come; the changed
    // parent pid reveals that.
    if (::getppid() != parent) ::_exit(127);
    if (ownProcessGroup) ::setpgid(0, 0);
    ::dup2(input, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed above, so a read here can reach end of input once the
  // child's side is closed.
  output_ = out[0];
  error_ = err[0];
}

ChildProcess::~ChildProcess() {
  kill();
  if (output_ >= 0) ::close(output_);
  if (error_ >= 0) ::close(error_);
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(ownProcessGroup_ ? -pid_ : pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Once reaped, the pid may be given to another process, so it must not be signalled again.
  pid_ = -1;
}

// Non-blocking, because a descendant that outlived the child may still hold the write end: the
// loop then stops at EAGAIN instead of waiting for end of input.
std::string ChildProcess::drain(int fd) {
  std::string out;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Finished ChildProcess::stop() {
  kill();
  Finished finished;
  finished.output = drain(output_);
  finished.error = drain(error_);
  return finished;
}

// Serves both pipes in one loop: reading one to its end first could deadlock with a child blocked
// on the other, full one. A throw leaves pid_ set, so the destructor still kills the child.
Finished ChildProcess::finish() {
  Finished finished;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  std::string* sinks[2] = {&finished.output, &finished.error};
  int open = 2;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("child hangs");
    // The time-out of one second lets the deadline be checked even while the child is silent.
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) throw std::runtime_error("poll");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so a finished stream no longer wakes the loop. The
        // descriptor itself stays open for the destructor to close.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Death by a signal is mapped as shells do it: SIGKILL (9) gives 137.
  finished.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return finished;
}

std::string frameBody(const std::string& output) {
  if (output.size() < NativeMessagingFrame::headerBytes) {
    throw std::runtime_error("no frame in \"" + output + "\"");
  }
  std::uint32_t length = NativeMessagingFrame::bodyLength(
      std::span<const unsigned char, 4>(reinterpret_cast<const unsigned char*>(output.data()), 4));
  // Catches a truncated body as well as stray output after the frame. With a length of 2, exactly
  // 6 bytes pass: 4 of header and 2 of body.
  if (output.size() != NativeMessagingFrame::headerBytes + length) {
    throw std::runtime_error("not exactly one frame: \"" + output + "\"");
  }
  return output.substr(NativeMessagingFrame::headerBytes);
}

std::string frame(const std::string& body) {
  return NativeMessagingFrame::header(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace BridgeTest
