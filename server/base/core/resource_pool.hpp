#pragma once
// A bounded pool of reusable resources (database connections, HTTP clients) shared by the
// coroutines of the loop thread.
//
// A checkout takes an idle resource that still passes the pool's check, else makes a new one
// while fewer than the largest size are alive, else waits for one to come back until the
// checkout time-out, then throws CheckoutTimeout ("Could not check out a connection in 5.0
// seconds"). Checkouts are served in the order they asked: while any checkout waits, a newcomer
// queues behind it, and a resource given back (or a place freed) goes to the longest waiter
// even when a newcomer asks before that waiter resumes, whatever the idle size. Making a
// resource is tried `retry_attempts` more times, `retry_delay` apart,
// before its error reaches the caller. A Lease gives its resource back when it dies: kept
// idle when it passes the check and fewer than the largest idle size are idle, dropped
// otherwise. A dropped resource frees its place, so failures never shrink the pool. A checkout
// takes the resource given back last, so the others stay idle and can be told apart by how
// long they have been (each_idle_for).
#include "server/base/core/event.hpp"
#include "server/base/core/time.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Pavona::Core {

struct PoolSettings {
  std::size_t initial_size = 1;  // made when the pool is filled
  std::size_t max_size = 0;      // live resources at most; 0 for no limit
  std::size_t max_idle_size = 1;
  Duration checkout_timeout = std::chrono::seconds(5);
  int retry_attempts = 1;
  Duration retry_delay = std::chrono::seconds(1);
};

class CheckoutTimeout : public TimeoutError {
 public:
  explicit CheckoutTimeout(Duration timeout);
};

// Seconds as a decimal that always shows a fraction: "5.0", "0.25".
std::string format_seconds(Duration duration);

template <class T>
class ResourcePool {
  struct State;

 public:
  using Factory = std::function<Task<std::unique_ptr<T>>()>;
  // Whether a resource can still be used; asked at checkout and at give-back.
  using Check = std::function<bool(T&)>;

  class Lease {
   public:
    Lease() = default;
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        give_back();
        state_ = std::move(other.state_);
        resource_ = std::move(other.resource_);
      }
      return *this;
    }
    ~Lease() { give_back(); }

    T& operator*() const { return *resource_; }
    T* operator->() const { return resource_.get(); }
    explicit operator bool() const { return resource_ != nullptr; }

    // Drops the resource instead of giving it back (its state is unknown or broken).
    void discard() {
      if (!resource_) return;
      resource_.reset();
      --state_->live;
      state_->wake_one();
    }

   private:
    friend class ResourcePool;
    Lease(std::shared_ptr<State> state, std::unique_ptr<T> resource)
        : state_(std::move(state)), resource_(std::move(resource)) {}

    void give_back() {
      if (!resource_) return;
      State& s = *state_;
      const bool usable = !s.check || s.check(*resource_);
      // One that a waiter will take is not idle: it is kept whatever the idle size.
      const bool awaited = s.freed.has_waiters() || s.woken > s.idle.size();
      if (usable && (awaited || s.idle.size() < s.settings.max_idle_size)) {
        s.idle.push_back({std::move(resource_), Clock::now()});
      } else {
        resource_.reset();
        --s.live;
      }
      s.wake_one();
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<T> resource_;
  };

  ResourcePool(PoolSettings settings, Factory factory, Check check = {})
      : state_(std::make_shared<State>(std::move(settings), std::move(factory), std::move(check))) {}

  // Makes the initial resources; the factory's error (after the retries) is thrown.
  Task<void> fill() {
    auto state = state_;
    const std::size_t wanted = state->settings.max_size == 0
                                   ? state->settings.initial_size
                                   : std::min(state->settings.initial_size, state->settings.max_size);
    while (state->live < wanted) {
      std::unique_ptr<T> resource = co_await make(state);
      state->idle.push_back({std::move(resource), Clock::now()});
    }
  }

  Task<Lease> checkout() {
    auto state = state_;
    const Deadline deadline = after(state->settings.checkout_timeout);
    // A newcomer does not pass checkouts that already wait, nor those woken and not resumed
    // yet: what it would take is theirs.
    bool queued = state->freed.has_waiters() || (state->woken > 0 && state->idle.size() <= state->woken);
    for (;;) {
      if (queued) {
        const bool woken = co_await state->freed.wait(deadline);
        if (!woken) throw CheckoutTimeout(state->settings.checkout_timeout);
        --state->woken;
      }
      queued = true;
      while (!state->idle.empty()) {
        std::unique_ptr<T> resource = std::move(state->idle.back().resource);
        state->idle.pop_back();
        if (!state->check || state->check(*resource)) co_return Lease(state, std::move(resource));
        --state->live;
      }
      if (state->settings.max_size == 0 || state->live < state->settings.max_size) {
        std::unique_ptr<T> resource = co_await make(state);
        co_return Lease(state, std::move(resource));
      }
    }
  }

  // Calls `f` with every resource that has been idle for `quiet` or longer; they stay in the
  // pool (a client may close its connection, to open a new one when it is next used).
  template <class F>
  void each_idle_for(Duration quiet, F&& f) {
    const Clock::time_point since = Clock::now() - quiet;
    for (Idle& idle : state_->idle)
      if (idle.since <= since) f(*idle.resource);
  }

  // Resources alive: idle, leased out, or being made.
  std::size_t size() const { return state_->live; }
  std::size_t idle() const { return state_->idle.size(); }
  const PoolSettings& settings() const { return state_->settings; }

 private:
  struct Idle {
    std::unique_ptr<T> resource;
    Clock::time_point since;  // given back
  };

  struct State {
    State(PoolSettings s, Factory f, Check c) : settings(std::move(s)), factory(std::move(f)), check(std::move(c)) {}
    PoolSettings settings;
    Factory factory;
    Check check;
    std::vector<Idle> idle;
    std::size_t live = 0;
    Event freed;
    std::size_t woken = 0;  // waiters notified that have not resumed yet

    void wake_one() {
      if (!freed.has_waiters()) return;
      ++woken;
      freed.notify_one();
    }
  };

  // Holds a place for a resource being made; frees it again unless the resource arrives.
  struct Reservation {
    explicit Reservation(State& s) : state(s) { ++state.live; }
    ~Reservation() {
      if (kept) return;
      --state.live;
      state.wake_one();
    }
    State& state;
    bool kept = false;
  };

  static Task<std::unique_ptr<T>> make(std::shared_ptr<State> state) {
    Reservation place(*state);
    std::exception_ptr failure;
    for (int attempt = 0;; ++attempt) {
      try {
        std::unique_ptr<T> resource = co_await state->factory();
        place.kept = true;
        co_return resource;
      } catch (...) {
        failure = std::current_exception();
      }
      if (attempt >= state->settings.retry_attempts) break;
      co_await sleep(state->settings.retry_delay);
    }
    std::rethrow_exception(failure);
  }

  std::shared_ptr<State> state_;
};

}  // namespace Pavona::Core
