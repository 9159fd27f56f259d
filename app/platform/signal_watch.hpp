#pragma once
// A Unix signal (SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGWINCH) turned into a source of
// the default main context: `action` runs on the main loop after each delivery, never inside
// the signal handler. Removed when the watch is destroyed.
#include <functional>

namespace Nimbrel::Platform {

class SignalWatch {
 public:
  SignalWatch(int signal, std::function<void()> action);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void()> action_;
  unsigned sourceId_;
};

}  // namespace Nimbrel::Platform
