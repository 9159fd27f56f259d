#include "app/platform/child_process.hpp"

#include "app/platform/gio_await.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace Nimbrel::Platform {

namespace {

bool isFiltered(std::string_view name) {
  return name.starts_with("PAVONA_") || name.starts_with("PG") || name == "PROXY";
}

struct ChildSetup {
  pid_t parent;
  int deathSignal;
  // A page shared with the child, which writes its id there.
  volatile pid_t* reportedId;
};

// GLib forgets a child's id once it has reaped it, which for a short command can happen
// before spawn has returned; the child therefore reports its id through shared memory.
class SharedId {
 public:
  SharedId() {
    void* page = ::mmap(nullptr, sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw SystemError(g_strerror(errno));
    id_ = static_cast<volatile pid_t*>(page);
    *id_ = 0;
  }
  ~SharedId() { ::munmap(const_cast<pid_t*>(id_), sizeof(pid_t)); }
  SharedId(const SharedId&) = delete;
  SharedId& operator=(const SharedId&) = delete;
  volatile pid_t* get() const { return id_; }

 private:
  volatile pid_t* id_;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
void setUpChild(gpointer data) {
  const auto* setup = static_cast<const ChildSetup*>(data);
  *setup->reportedId = ::getpid();
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, setup->deathSignal);
  // The parent may have died before the signal was armed.
  if (::getppid() != setup->parent) ::_exit(127);
}

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& parent,
                                          const std::map<std::string, std::string>& additions) {
  std::vector<std::string> result;
  for (const std::string& entry : parent) {
    const std::size_t equals = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, equals);
    if (equals == std::string::npos || isFiltered(name)) continue;
    if (additions.contains(std::string(name))) continue;
    result.push_back(entry);
  }
  for (const auto& [name, value] : additions) result.push_back(name + "=" + value);
  return result;
}

bool processExists(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::shared_ptr<ChildProcess> ChildProcess::spawn(const LaunchOptions& options) {
  GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE;
  switch (options.output) {
    case LaunchOptions::Output::discard:
      flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
      break;
    case LaunchOptions::Output::file: flags = G_SUBPROCESS_FLAGS_STDERR_MERGE; break;
    case LaunchOptions::Output::pipe:
      flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE);
      break;
  }
  if (options.inputPipe) flags = static_cast<GSubprocessFlags>(flags | G_SUBPROCESS_FLAGS_STDIN_PIPE);
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));

  std::vector<std::string> parent;
  for (char** entry = environ; entry && *entry; ++entry) parent.emplace_back(*entry);
  const std::vector<std::string> environment = childEnvironment(parent, options.environment);
  std::vector<const char*> envp;
  for (const std::string& entry : environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher.get(), const_cast<char**>(envp.data()));

  if (options.workingFolder) g_subprocess_launcher_set_cwd(launcher.get(), options.workingFolder->c_str());
  if (options.output == LaunchOptions::Output::file) {
    const int copy = ::fcntl(options.outputFile, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) throw SystemError(g_strerror(errno));
    g_subprocess_launcher_take_stdout_fd(launcher.get(), copy);
  }
  const SharedId childId;
  ChildSetup setup{::getpid(), options.deathSignal, childId.get()};
  g_subprocess_launcher_set_child_setup(launcher.get(), setUpChild, &setup, nullptr);

  std::vector<const char*> argv;
  argv.push_back(options.executable.c_str());
  for (const std::string& argument : options.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  GErrorOwner error;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out());
  if (!process) throw SystemError(error.message());
  std::shared_ptr<ChildProcess> child(new ChildProcess());
  child->process_ = GObjectPtr<GSubprocess>(process);
  // GLib waits for the exec before it returns, so the child has written its id by now.
  child->pid_ = *childId.get();
  child->executable_ = options.executable;
  child->inputPipe_ = options.inputPipe;
  return child;
}

bool ChildProcess::isRunning() const { return g_subprocess_get_identifier(process_.get()) != nullptr; }

void ChildProcess::sendSignal(int signal) const {
  // GSubprocess checks under its lock that the child has not been reaped, so the id cannot
  // belong to another process by then.
  g_subprocess_send_signal(process_.get(), signal);
}

void ChildProcess::sendSignalToGroup(int signal) const {
  // The group id is the child's id; while the child is unreaped no other process can take
  // it, and after that the group lives on only as long as a member does.
  if (pid_ > 0 && (isRunning() || processExists(-pid_))) ::kill(-pid_, signal);
}

Task<void> ChildProcess::waitForExit(const Cancellation& cancellation) {
  cancellation.check();
  GSubprocess* process = process_.get();
  AsyncCall waiting([&](GAsyncReadyCallback done, gpointer data) {
    g_subprocess_wait_async(process, cancellation.native(), done, data);
  });
  const GObjectPtr<GAsyncResult> result = co_await waiting;
  GErrorOwner error;
  const bool ended = g_subprocess_wait_finish(process, result.get(), error.out());
  cancellation.check();
  if (!ended) throw SystemError(error.message());
}

Task<std::string> ChildProcess::communicate(std::string input, const Cancellation& cancellation) {
  cancellation.check();
  GSubprocess* process = process_.get();
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> stdinBytes(
      inputPipe_ ? g_bytes_new(input.data(), input.size()) : nullptr, &g_bytes_unref);
  AsyncCall talking([&](GAsyncReadyCallback done, gpointer data) {
    g_subprocess_communicate_async(process, stdinBytes.get(), cancellation.native(), done, data);
  });
  const GObjectPtr<GAsyncResult> result = co_await talking;
  GBytes* out = nullptr;
  GErrorOwner error;
  const bool ok = g_subprocess_communicate_finish(process, result.get(), &out, nullptr, error.out());
  cancellation.check();
  if (!ok) throw SystemError(error.message());
  std::string text;
  if (out) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
    text.assign(data, size);
    g_bytes_unref(out);
  }
  co_return text;
}

int ChildProcess::exitStatus() const {
  if (g_subprocess_get_if_exited(process_.get())) return g_subprocess_get_exit_status(process_.get());
  if (g_subprocess_get_if_signaled(process_.get())) return 128 + g_subprocess_get_term_sig(process_.get());
  return -1;
}

bool ChildProcess::blockUntilExited(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (isRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace Nimbrel::Platform
