/*
 * Drives the nimbrel-services program over pipes and turns its standard output into lines a test
 * can wait for. Construction blocks until the program reports its process id; after that send()
 * writes commands, while the waiting methods cut whole lines out of the output into one shared
 * history. Two positions keep this in step: read_ counts the bytes already split, consumed_ the
 * lines already offered to a match. The free functions inspect the process table or run a program
 * to its end.
 */
#include "tests/app/supervisor/supervisor_run.hpp"

#include "tests/support/process/process_table.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace NimbrelTest {

void handToServiceUser(const std::filesystem::path& path) {
  // Giving a file to another user takes root, so in an unprivileged run the path keeps its owner.
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam(kServiceUser);
  // An unknown user gives a null entry, which the first test catches before its ids are read. The
  // owner of a folder changes, not that of its contents.
  if (!user || ::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
    throw std::runtime_error("Cannot hand " + path.string() + " to " + kServiceUser);
}

namespace {

std::vector<std::string> supervisorArguments(const std::filesystem::path& dataRoot,
                                             const std::filesystem::path& resources, int webPort, int databasePort,
                                             int companionPort, const std::vector<std::string>& extraArguments) {
  std::vector<std::string> argv = {
      std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel-services",
      "--commands",
      "--data-root",
      dataRoot.string(),
      "--resources",
      resources.string(),
      "--ports",
      std::to_string(webPort) + "," + std::to_string(databasePort) + "," + std::to_string(companionPort)};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  return argv;
}

// As kServiceUser, with the commands and lines on pipes; what the program and its services
// write to standard error goes to the test's log.
TestSupport::ChildProcess::Options supervisorOptions() {
  TestSupport::ChildProcess::Options options;
  options.user = kServiceUser;
  options.input = TestSupport::ChildProcess::Stream::pipe;
  options.error = TestSupport::ChildProcess::Stream::inherit;
  return options;
}

}  // namespace

SupervisorRun::SupervisorRun(const std::filesystem::path& dataRoot, const std::filesystem::path& resources, int webPort,
                             int databasePort, int companionPort, const std::vector<std::string>& extraArguments)
    : process_(supervisorArguments(dataRoot, resources, webPort, databasePort, companionPort, extraArguments),
               supervisorOptions()) {
  // Lines before the "pid " one stay in lines() but count as consumed. If this throws, the
  // destructor body does not run, so no quit is sent; only process_ is destroyed.
  const std::optional<std::string> first =
      waitFor([](const std::string& l) { return l.starts_with("pid "); }, std::chrono::seconds(30));
  if (!first) throw std::runtime_error("nimbrel-services did not start");
  // Skips the four characters of "pid ", so "pid 4312" gives 4312; text without a leading number
  // makes stoi throw.
  pid_ = std::stoi(first->substr(4));
}

SupervisorRun::~SupervisorRun() {
  if (!finished_) {
    const int status = finish();
    (void)status;
  }
}

void SupervisorRun::send(const std::string& command) {
  // A driver that has ended must fail the test with what it wrote.
  if (!process_.write_input(command + "\n")) {
    std::string seen;
    for (const std::string& l : lines()) seen += l + "\n";
    throw std::runtime_error("Cannot send " + command + " to the driver; it wrote:\n" + seen);
  }
}

std::optional<std::string> SupervisorRun::readLine(std::chrono::milliseconds patience) {
  // A line counts once its newline has arrived. With "pid 12\nsta" and read_ at 0, the newline is
  // at 6, the line is "pid 12" and read_ becomes 7; "sta" waits for its end.
  const auto complete = [this] { return process_.out().find('\n', read_) != std::string::npos; };
  if (!process_.wait_until(complete, patience)) return std::nullopt;
  const std::size_t end = process_.out().find('\n', read_);
  lines_.push_back(process_.out().substr(read_, end - read_));
  read_ = end + 1;
  return lines_.back();
}

std::optional<std::string> SupervisorRun::waitFor(const std::function<bool(const std::string&)>& match,
                                                  std::chrono::seconds timeout) {
  // Lines that finish() drained were never offered to a match, so a later wait finds them here
  // without reading.
  while (consumed_ < lines_.size()) {
    const std::string& line = lines_[consumed_++];
    if (match(line)) return line;
  }
  // One deadline covers the whole wait; with a fresh timeout per line, a program that keeps
  // writing other lines could hold the test forever.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  while (std::optional<std::string> line = readLine(left())) {
    consumed_ = lines_.size();
    if (match(*line)) return line;
  }
  return std::nullopt;
}

// Searches the whole history, consumed lines included, and a hit there leaves consumed_ alone, so
// a later waitFor() can still return that same line.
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
  // Set before anything that may fail, so the destructor does not start a second shutdown.
  finished_ = true;
  // A driver that has ended already reads no quit; its end is waited for all the same.
  process_.write_input("quit\n");
  process_.close_input();
  // Waiting reads the output, which keeps the program from blocking on a full pipe while it
  // stops.
  int status = process_.wait(std::chrono::seconds(60));
  if (status == TestSupport::ChildProcess::kStillRunning) {
    process_.signal(SIGKILL);
    // No time limit is needed here, as SIGKILL cannot be caught or ignored.
    status = process_.wait();
  }
  // Splits what is still unread so that lines() and stateLines() cover the shutdown too; a last
  // piece without a newline is left out.
  while (readLine(std::chrono::milliseconds(0))) {
  }
  return status;
}

std::set<pid_t> childrenOf(pid_t pid) {
  std::set<pid_t> children;
  for (const TestSupport::ProcessEntry& process : TestSupport::all_processes())
    if (process.parent == pid) children.insert(process.pid);
  return children;
}

// Zombies are skipped: they have ended but stay in the table until their parent reaps them.
// childrenOf() does count them.
std::set<pid_t> groupMembers(pid_t group) {
  std::set<pid_t> members;
  for (const TestSupport::ProcessEntry& process : TestSupport::all_processes())
    if (process.group == group && process.state != 'Z') members.insert(process.pid);
  return members;
}

bool isAlive(pid_t pid) {
  const std::optional<TestSupport::ProcessEntry> process = TestSupport::read_process(pid);
  return process && process->state != 'Z';
}

std::pair<int, std::string> runCapture(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& environment, const std::string& user) {
  TestSupport::ChildProcess::Options options;
  options.user = user;
  options.environment.assign(environment.begin(), environment.end());
  TestSupport::ChildProcess program(argv, options);
  const int status = program.wait(std::chrono::minutes(2));
  return {status, program.out() + program.err()};
}

}  // namespace NimbrelTest
