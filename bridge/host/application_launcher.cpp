#include "bridge/host/application_launcher.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace Orvel::Bridge::ApplicationLauncher {

std::optional<std::filesystem::path> locate() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  std::filesystem::path application = self.parent_path() / applicationName;
  struct stat info {};
  if (::stat(application.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) {
    return std::nullopt;
  }
  return application;
}

namespace {

// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execDetached(const char* path, char* const argv[], int report) {
  int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
  }
  // The browser's pipes and anything else this process holds stay behind.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // The host ignores SIGPIPE, and an ignored signal stays ignored across exec.
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(path, argv);
  int error = errno;
  [[maybe_unused]] ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

void open(const std::filesystem::path& application, bool activate) {
  const std::string path = application.string();
  std::string background(backgroundOption);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  if (!activate) argv.push_back(background.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (child == 0) {
    // A session of its own, and not this process's child: the application outlives the
    // host and any signal the browser sends to the host's group.
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) execDetached(argv[0], argv.data(), report[1]);
    if (grandchild < 0) {
      int error = errno;
      [[maybe_unused]] ssize_t written = ::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without a word when exec succeeds (close-on-exec), and carries errno
  // when it fails.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) throw std::system_error(error, std::generic_category(), "cannot start " + path);
}

}  // namespace Orvel::Bridge::ApplicationLauncher
