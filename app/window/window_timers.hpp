#pragma once
// The main window's delays and repeating timers, behind one small interface so that the
// window's rules run in tests on a clock the test moves by hand. The application's own clock
// is the GLib main loop's monotonic one; every callback runs on the main thread.
#include <chrono>
#include <functional>
#include <memory>

namespace Nimbrel::Window {

// A scheduled callback, owned by its token: cancelling or destroying the token stops it before
// it runs again. A default token holds nothing.
class TimerToken {
 public:
  TimerToken() = default;
  explicit TimerToken(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
  TimerToken(TimerToken&& other) noexcept = default;
  TimerToken& operator=(TimerToken&& other) noexcept {
    if (this != &other) {
      cancel();
      alive_ = std::move(other.alive_);
    }
    return *this;
  }
  TimerToken(const TimerToken&) = delete;
  TimerToken& operator=(const TimerToken&) = delete;
  ~TimerToken() { cancel(); }
  void cancel() {
    if (alive_) *alive_ = false;
    alive_.reset();
  }
  bool active() const { return alive_ && *alive_; }

 private:
  std::shared_ptr<bool> alive_;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // `callback` once, `delay` from now.
  virtual TimerToken after(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  // `callback` every `interval` until the token is cancelled.
  virtual TimerToken every(std::chrono::milliseconds interval, std::function<void()> callback) = 0;
};

// The GLib main loop's timers, at the default priority so that they also fire while a menu is
// open or the window is resized.
class MainLoopTimers final : public Timers {
 public:
  TimerToken after(std::chrono::milliseconds delay, std::function<void()> callback) override;
  TimerToken every(std::chrono::milliseconds interval, std::function<void()> callback) override;
};

}  // namespace Nimbrel::Window
