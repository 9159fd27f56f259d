/*
 * Starts the services program, talks to it over a pipe and collects what it prints, and offers a
 * few looks at the process table. spawnWithPipes makes the child for both the long-lived run and
 * runCapture. In a run, readLine is the one place that reads the output pipe: it fills lines_,
 * while consumed_ marks how far waitFor has offered those lines to its callers. finish has to come
 * last, as it closes the input and reaps the child.
 */
#include "tests/app/services/supervisor_run.hpp"

#include "tests/support/process/process_table.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace NimbrelTest {

namespace {

// The argument and environment lists are built before fork, so the child has little to do but set
// up its descriptors and start the program. Standard output and error share one pipe. The caller
// owns the returned descriptors and has to wait for the child.
pid_t spawnWithPipes(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment, int* input,
                     int* output) {
  int in[2] = {-1, -1};
  int out[2];
  // Close-on-exec keeps these descriptors out of started programs; a stray copy of a write end
  // would hold back end of file. The copies that dup2 makes do not carry the flag and stay open.
  if ((input && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // These pointers lead into the strings of env, which must not grow from here on.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  // Without an input pipe, closing 0 makes open return 0, the lowest free descriptor. _exit is
  // reached when exec fails and leaves out the exit handlers copied from the parent.
  if (child == 0) {
    if (input) ::dup2(in[0], 0);
    else ::close(0), ::open("/dev/null", O_RDONLY);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (input) {
    ::close(in[0]);
    *input = in[1];
  }
  ::close(out[1]);
  *output = out[0];
  return child;
}

}  // namespace

// With the prefix, the process started is runuser, so its id is not the program's.
std::vector<std::string> asServiceUser(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> prefixed = {"runuser", "-u", kServiceUser, "--"};
  prefixed.insert(prefixed.end(), argv.begin(), argv.end());
  return prefixed;
}

// Changes the owner of this one path, not of what lies below it.
void handToServiceUser(const std::filesystem::path& path) {
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam(kServiceUser);
  if (!user || ::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
    throw std::runtime_error("Cannot hand " + path.string() + " to " + kServiceUser);
}

SupervisorRun::SupervisorRun(const std::filesystem::path& dataRoot,
                             const std::filesystem::path& resources, int webPort,
                             int databasePort, int companionPort,
                             const std::vector<std::string>& extraArguments) {
  const std::string program = std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel-services";
  std::vector<std::string> argv = {program, "--commands", "--data-root", dataRoot.string(), "--resources",
                                   resources.string(), "--ports",
                                   std::to_string(webPort) + "," + std::to_string(databasePort) + "," +
                                       std::to_string(companionPort)};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  launcher_ = spawnWithPipes(asServiceUser(std::move(argv)), {}, &input_, &output_);
  // The number follows the four characters of "pid ": "pid 4711" gives 4711. launcher_ may be
  // runuser's id, so a signal meant for the supervisor needs pid_.
  const std::optional<std::string> first =
      waitFor([](const std::string& l) { return l.starts_with("pid "); }, std::chrono::seconds(30));
  if (!first) throw std::runtime_error("nimbrel-services did not start");
  pid_ = std::stoi(first->substr(4));
}

SupervisorRun::~SupervisorRun() {
  if (!finished_) {
    const int status = finish();
    (void)status;
  }
  ::close(output_);
}

void SupervisorRun::send(const std::string& command) {
  // A driver that has ended closes its input: that must fail the test with what the driver
  // wrote, not end the whole test program with SIGPIPE.
  static const bool ignoring_broken_pipes = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoring_broken_pipes;
  const std::string line = command + "\n";
  // With SIGPIPE ignored, a closed pipe shows up here as -1; a partly written line counts as a
  // failure too.
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::string seen;
    for (const std::string& l : lines()) seen += l + "\n";
    throw std::runtime_error("Cannot send " + command + " to the driver; it wrote:\n" + seen);
  }
}

// Hands out one complete line at a time and keeps the rest: if "state a", a line end and "sta"
// arrive together, it returns "state a" and buffer_ holds "sta". A line already buffered is
// returned even past the deadline. Nothing comes back on timeout, end of file or a read error.
std::optional<std::string> SupervisorRun::readLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      lines_.push_back(line);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is checked.
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> SupervisorRun::waitFor(
    const std::function<bool(const std::string&)>& match, std::chrono::seconds timeout) {
  while (consumed_ < lines_.size()) {
    // A line is passed over for good once it was offered, matching or not; sawOrWaitFor is for
    // lines that may have gone by.
    const std::string& line = lines_[consumed_++];
    if (match(line)) return line;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (const std::optional<std::string> line = readLine(deadline)) {
    consumed_ = lines_.size();
    if (match(*line)) return line;
  }
  return std::nullopt;
}

bool SupervisorRun::sawOrWaitFor(const std::string& line, std::chrono::seconds timeout) {
  for (const std::string& seen : lines_)
    if (seen == line) return true;
  return waitForLine(line, timeout).has_value();
}

std::vector<std::string> SupervisorRun::stateLines() const {
  std::vector<std::string> states;
  for (const std::string& line : lines_)
    if (line.starts_with("state ")) states.push_back(line);
  return states;
}

int SupervisorRun::finish() {
  // Set first, so that the destructor does not start over when send throws.
  finished_ = true;
  if (input_ >= 0) {
    send("quit");
    ::close(input_);
    input_ = -1;
  }
  // Draining the output keeps the program from blocking on a full pipe while it stops.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    if (::waitpid(launcher_, &status, WNOHANG) == launcher_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught and passed on by runuser, so the supervisor is killed by its own
      // id as well.
      if (pid_ > 0) ::kill(pid_, SIGKILL);
      ::kill(launcher_, SIGKILL);
      ::waitpid(launcher_, &status, 0);
      break;
    }
    readLine(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  while (readLine(std::chrono::steady_clock::now())) {
  }
  // An end by signal is told as 128 plus its number, as shells do: SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::set<pid_t> childrenOf(pid_t pid) {
  std::set<pid_t> children;
  for (const TestSupport::ProcessEntry& process : TestSupport::all_processes())
    if (process.parent == pid) children.insert(process.pid);
  return children;
}

std::set<pid_t> groupMembers(pid_t group) {
  std::set<pid_t> members;
  // Zombies have ended but keep their entry until reaped; childrenOf does count them.
  for (const TestSupport::ProcessEntry& process : TestSupport::all_processes())
    if (process.group == group && process.state != 'Z') members.insert(process.pid);
  return members;
}

bool isAlive(pid_t pid) {
  const std::optional<TestSupport::ProcessEntry> process = TestSupport::read_process(pid);
  return process && process->state != 'Z';
}

std::pair<int, std::string> runCapture(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& environment) {
  int output = -1;
  const pid_t child = spawnWithPipes(argv, environment, nullptr, &output);
  std::string text;
  char chunk[4096];
  // Reads to end of file before waiting; the other way round, a child with more output than the
  // pipe holds would block for ever.
  for (;;) {
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(output);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

}  // namespace NimbrelTest
