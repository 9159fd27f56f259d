// recorded_platform: the fake platform for a person trying the pages, not for a test. It starts
// fake_platform over the recorded exchanges with a certificate for every platform host and its
// companion, prints what a server needs to use them, one NAME=value line each:
//
//   NIMBREL_TEST_RESOLVE=www.youtube.com:443=127.0.0.1:PORT,...
//   NIMBREL_TEST_CA_FILE=/tmp/.../ca.pem
//   COMPANION_URL=http://127.0.0.1:PORT/companion
//   COMPANION_KEY=...
//
// then "ready", and runs until standard input closes or SIGINT, SIGTERM or SIGHUP arrives.
// Thumbnails and avatars the recordings do not hold are answered with a placeholder picture.
// scripts/run --recordings starts it.
//
//   recorded_platform [--cases DIR]...     without --cases: the project's own recordings
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/fake_platform/fake_platform.hpp"

int main(int argc, char** argv) {
  TestSupport::FakePlatform::Options options;
  // Pictures the recordings do not hold show as placeholders rather than broken images.
  options.placeholder_images = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--cases" && i + 1 < argc) {
      options.case_folders.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: recorded_platform [--cases DIR]...\n");
      return 2;
    }
  }

  // The signals are read from a descriptor so that the platform's destructor runs: it stops the
  // child and removes the certificate's folder.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("recorded_platform: signalfd");
    return 1;
  }

  try {
    TestSupport::FakePlatform platform(options);
    for (const auto& [name, value] : platform.environment()) std::printf("%s=%s\n", name.c_str(), value.c_str());
    std::printf("COMPANION_URL=%s\nCOMPANION_KEY=%s\nready\n", platform.companion_url().c_str(),
                platform.companion_key().c_str());
    std::fflush(stdout);

    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    for (;;) {
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents) break;
      if (watched[0].revents) {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "recorded_platform: %s\n", error.what());
    return 1;
  }
  return 0;
}
