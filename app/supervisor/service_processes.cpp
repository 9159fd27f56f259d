// The process mechanics of the supervisor: starting services with their log files, one-shot
// commands, the port and HTTP probes, the readiness wait and stopping.
#include "app/platform/http_session.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Nimbrel {

using Platform::Cancellation;
using Platform::ChildProcess;
using Platform::Task;

namespace {

// After the kill signal a process normally ends at once; this only bounds a stuck one.
constexpr std::chrono::seconds kExitAfterKill{10};

// Replaces bytes that are not UTF-8, so that a command's raw output can go into a log and an error
// text. GLib allocates the result, hence the copy and g_free.
std::string validUtf8(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

// Logging is best effort: a log that cannot be opened or written loses the text without an error,
// so the command's own result stands. A partial write goes on with the remaining bytes, and an
// interrupted one is tried again.
void appendToLog(const std::filesystem::path& log, const std::string& text) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace

// Starts a service with its output going to a log that is emptied first, so the file holds the
// latest run only. An unopenable log throws before anything is started. After a successful start
// the descriptor belongs to logHandles_, which stopProcesses closes.
std::shared_ptr<ChildProcess> LocalServiceManager::launch(const std::filesystem::path& executable,
                                                          const std::vector<std::string>& arguments,
                                                          const std::map<std::string, std::string>& environment,
                                                          const std::optional<std::filesystem::path>& currentDirectory,
                                                          const std::filesystem::path& logURL, int deathSignal) {
  const int log = ::open(logURL.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw std::system_error(errno, std::generic_category(), logURL.string());
  ::lseek(log, 0, SEEK_END);
  Platform::LaunchOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.environment = environment;
  options.workingFolder = currentDirectory;
  options.output = Platform::LaunchOptions::Output::file;
  options.outputFile = log;
  options.deathSignal = deathSignal;
  try {
    std::shared_ptr<ChildProcess> process = ChildProcess::spawn(options);
    logHandles_.push_back(log);
    return process;
  } catch (...) {
    ::close(log);
    // The descriptor has not been handed to logHandles_ on this path, so it is closed here before
    // the error goes on to the caller.
    throw;
  }
}

// Runs a command to its end, logs its output and throws when its exit status is not 0. The text
// arguments are taken by value because the coroutine outlives the call that made it;
// `cancellation` is a reference and has to stay alive until the task is done.
Task<std::string> LocalServiceManager::runProcess(std::filesystem::path executable, std::vector<std::string> arguments,
                                                  std::filesystem::path logURL, bool captureOutput,
                                                  const Cancellation& cancellation, std::optional<std::string> input) {
  cancellation.check();
  Platform::LaunchOptions options;
  options.executable = executable;
  options.arguments = std::move(arguments);
  options.output = Platform::LaunchOptions::Output::pipe;
  options.inputPipe = input.has_value();
  // SIGTERM lets initdb remove the cluster folder it was making, which a kill would leave
  // half-made.
  options.deathSignal = SIGTERM;
  const std::shared_ptr<ChildProcess> child = ChildProcess::spawn(options);
  // While the coroutine is suspended below, this field is how stopProcesses finds the command and
  // ends it.
  utilityProcess_ = child;

  std::string output;
  // The error is kept rather than thrown at once, so that utilityProcess_ is cleared on success
  // and failure alike.
  std::exception_ptr failure;
  try {
    output = co_await child->communicate(input.value_or(std::string()), cancellation);
  } catch (...) {
    failure = std::current_exception();
  }
  // During the wait stopProcesses may have emptied the field, or another command may have taken
  // it; only this command's own entry is removed.
  if (utilityProcess_ == child) utilityProcess_.reset();
  if (failure) std::rethrow_exception(failure);

  const std::string text = validUtf8(output);
  // Written before the exit status is looked at, so a failed command leaves its output in the log
  // as well as in the error.
  if (!text.empty()) appendToLog(logURL, text);
  if (child->exitStatus() != 0) throw ServiceError::processFailed(executable.filename().string(), text);
  co_return captureOutput ? text : std::string();
}

bool LocalServiceManager::isLocalPortOpen(std::uint16_t port, std::int32_t timeoutMilliseconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      // A refused connection also wakes the poll, so readiness alone proves nothing; SO_ERROR
      // holds the real outcome, 0 for a connection made.
      open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  ::close(fd);
  return open;
}

// A single probe, without retry and without asking who owns the port. With requireSuccess false, a
// 404 or 500 counts too, since it shows that a server answers.
Task<bool> LocalServiceManager::endpointResponds(std::string url, bool requireSuccess,
                                                 std::chrono::milliseconds timeout, const Cancellation& cancellation) {
  Platform::HttpRequest request;
  request.url = std::move(url);
  request.timeout = timeout;
  const std::optional<Platform::HttpResponse> response =
      co_await Platform::HttpSession::local().send(std::move(request), cancellation);
  if (!response) co_return false;
  co_return !requireSuccess || (response->status >= 200 && response->status <= 299);
}

Task<void> LocalServiceManager::launchAndWaitForPavona(const RuntimeLayout& runtime,
                                                       const std::filesystem::path& configURL,
                                                       const std::filesystem::path& logURL,
                                                       const Cancellation& cancellation) {
  const std::shared_ptr<ChildProcess> process =
      launch(runtime.server, {}, {{"PAVONA_CONFIG_FILE", configURL.string()}}, runtime.pavona, logURL);
  // Stored before the wait, so that stopProcesses can reach the process while it is starting, and
  // also after a failed wait. The local pointer, which waitUntilServing takes by reference, keeps
  // the object alive if the field is reset meanwhile.
  pavonaProcess_ = process;
  co_await waitUntilServing(process, ports_.pavona, "/api/v1/stats", t("本地服务"), std::chrono::milliseconds(20),
                            options_.serverProbes, true, cancellation);
}

// Polls until the service answers acceptably and is found to hold the port itself. The limit is a
// number of attempts, not a time: each may take up to 500 ms for the request plus the delay after
// it. With 0 attempts it times out at once.
Task<void> LocalServiceManager::waitUntilServing(const std::shared_ptr<ChildProcess>& process, int port,
                                                 std::string path, std::string displayName,
                                                 std::chrono::milliseconds firstDelay, int attempts,
                                                 bool requireSuccess, const Cancellation& cancellation) {
  const std::string url = localURL(port, path);
  std::chrono::milliseconds delay = firstDelay;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    cancellation.check();
    // Looked at before each request, so a service that died is reported as exited at the next
    // attempt instead of using up the remaining ones.
    if (!process || !process->isRunning()) throw ServiceError::processExited(displayName);
    Platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(500);
    const std::optional<Platform::HttpResponse> response =
        co_await Platform::HttpSession::local().send(std::move(request), cancellation);
    // Until the service has bound the port, another program that took it first (another user's
    // services) may answer; that one is never taken for ours, and ours fails its bind and ends.
    if (response && (!requireSuccess || (response->status >= 200 && response->status <= 299)) &&
        listensOnLocalPort(process->pid(), port))
      co_return;
    co_await Platform::sleepFor(delay, cancellation);
    // Doubles the delay up to 100 ms: a first delay of 20 ms gives 20, 40, 80, 100, 100 and so on.
    // A first delay of 100 ms or more stays as it is.
    if (delay < std::chrono::milliseconds(100)) delay = std::min(delay * 2, std::chrono::milliseconds(100));
  }
  throw ServiceError::startupTimedOut(displayName);
}

// SIGTERM goes to the process alone, which may then shut down its own children; the whole group is
// killed only after the time-out. The calling thread is blocked for up to `timeout` plus
// kExitAfterKill. A null process is ignored.
void LocalServiceManager::stopProcess(const std::shared_ptr<ChildProcess>& process, std::chrono::milliseconds timeout) {
  if (!process) return;
  if (!process->isRunning()) {
    // The service died on its own; what it started may still run in its group.
    process->sendSignalToGroup(SIGKILL);
    return;
  }
  process->sendSignal(SIGTERM);
  if (process->blockUntilExited(timeout)) return;
  process->sendSignalToGroup(SIGKILL);
  process->blockUntilExited(kExitAfterKill);
}

void LocalServiceManager::stopPostgres(const std::shared_ptr<ChildProcess>& process,
                                       std::chrono::milliseconds timeout) {
  if (!process) return;
  if (!process->isRunning()) {
    // A killed postmaster leaves its server processes running until they notice; they hold the
    // cluster's shared memory, which the next start needs.
    process->sendSignalToGroup(SIGKILL);
    return;
  }
  // Fast shutdown first (it ends the sessions and writes a checkpoint), then immediate
  // shutdown, then the kill of the whole group, all within the one time-out.
  process->sendSignal(SIGINT);
  // The time-out is shared out as three fifths and two fifths: of the 5 s that stopProcesses
  // gives, 3 s go to the fast shutdown and 2 s to the immediate one. The wait after the kill comes
  // on top.
  if (process->blockUntilExited(timeout * 3 / 5)) return;
  process->sendSignal(SIGQUIT);
  if (process->blockUntilExited(timeout * 2 / 5)) return;
  process->sendSignalToGroup(SIGKILL);
  process->blockUntilExited(kExitAfterKill);
}

// Stops everything in turn on the calling thread. The companion's tasks are cancelled, readiness
// is withdrawn and processesStopping is emitted before the first process is signalled. If no
// process reacts, the waits add up to 12 s before the kills and up to 10 s after each of the four,
// 52 s in all.
void LocalServiceManager::stopProcesses() {
  if (companionWarmupTask_) {
    companionWarmupTask_->cancel();
    companionWarmupTask_.reset();
  }
  if (companionWatchTask_) {
    companionWatchTask_->cancel();
    companionWatchTask_.reset();
  }
  companionStopped_ = false;
  setCompanionReady(false);
  processesStopping.emit();
  stopProcess(utilityProcess_, std::chrono::seconds(1));
  utilityProcess_.reset();
  stopProcess(pavonaProcess_, std::chrono::seconds(3));
  stopProcess(companionProcess_, std::chrono::seconds(3));
  // The database goes last, so that a service still using it can finish its own shutdown first.
  stopPostgres(postgresProcess_, std::chrono::seconds(5));
  pavonaProcess_.reset();
  companionProcess_.reset();
  postgresProcess_.reset();
  for (const int handle : logHandles_) ::close(handle);
  // Emptied after closing, so that a second call cannot close a descriptor number that has since
  // been given to another file.
  logHandles_.clear();
}

// Goes further than stopProcesses: the service watches and the startup task are cancelled too, and
// before the processes are stopped, so that neither is left active while the services go down. The
// companion's task fields are already empty when stopProcesses looks at them.
void LocalServiceManager::stop() {
  cancelServiceWatches();
  if (startupTask_) {
    startupTask_->cancel();
    startupTask_.reset();
  }
  if (companionWarmupTask_) {
    companionWarmupTask_->cancel();
    companionWarmupTask_.reset();
  }
  if (companionWatchTask_) {
    companionWatchTask_->cancel();
    companionWatchTask_.reset();
  }
  companionStopped_ = false;
  setCompanionReady(false);
  stopProcesses();
}

}  // namespace Nimbrel
