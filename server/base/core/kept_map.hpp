#pragma once
// Shared values read from elsewhere (the platform's lists) and kept a window under text keys,
// read once however many ask: while a key's read runs, later askers wait for it, and a read
// that fails is raised to them all and again for the failure window, without reading again.
// A value past its window is still handed out for as long again while one asker reads it
// afresh. Nothing is kept until the window is set; failures are not kept until the failure
// window is set. Loop thread only.
#include "server/base/core/cancellation.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/task.hpp"
#include "server/base/core/windowed_map.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Pavona::Core {

template <class ValueType, class TimePoint>
class KeptMap : public WindowedMap<ValueType, TimePoint> {
 public:
  using Base = WindowedMap<ValueType, TimePoint>;

  // A read under way, which later askers of its key wait for.
  struct Flight {
    Event landed;
    std::optional<ValueType> value;
    std::exception_ptr error;
  };

  explicit KeptMap(std::size_t max_entries) : Base(max_entries), failed_(max_entries) {}

  // The window; a value is handed out for as long again past it while it is read afresh.
  void set_window(Duration window) {
    Base::set_window(window);
    Base::set_grace(window);
  }
  void set_failure_window(Duration window) { failed_.set_window(window); }

  // The error of the read of `key` that failed less than the failure window before `now`.
  std::optional<std::exception_ptr> failure(const std::string& key, TimePoint now) { return failed_.find(key, now); }
  void fail(const std::string& key, std::exception_ptr error, TimePoint now) {
    failed_.keep(key, std::move(error), now);
  }

  std::shared_ptr<Flight> flight(const std::string& key) const {
    auto found = flights_.find(key);
    return found == flights_.end() ? nullptr : found->second;
  }
  std::shared_ptr<Flight> start(const std::string& key) {
    auto flight = std::make_shared<Flight>();
    flights_[key] = flight;
    return flight;
  }
  void end(const std::string& key, const std::shared_ptr<Flight>& flight) {
    if (auto found = flights_.find(key); found != flights_.end() && found->second == flight) flights_.erase(found);
  }
  std::size_t flights() const { return flights_.size(); }

 private:
  WindowedMap<std::exception_ptr, TimePoint> failed_;
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};

// How long an asker waits for another's read of the same key before reading itself.
inline constexpr Duration kKeptFlightWait = std::chrono::seconds(60);

// The value `kept` holds under `key` less than its window before `now()`, else what `read()`
// makes when awaited, kept there as of `now()` after it. One read per key at a time: askers
// that come while it runs wait for its value or its error, or are handed the value past its
// window when there is one. A failed read (but one given up with its asker) is raised again
// for the failure window; meanwhile a value past its window is handed out instead. A map of
// shared values: `read` makes the value they point to. Without `kept`, read every time.
// Raises what `read` raises.
template <class Map, class Now, class Read>
Task<typename Map::Value> kept_or_read(Map* kept, const std::string& key, Now now, Read read) {
  using Value = typename Map::Value;
  if (!kept) {
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    auto reading = read();
    co_return std::make_shared<typename Value::element_type>(co_await std::move(reading));
  }
  std::optional<typename Map::Aged> found;
  for (;;) {
    found = kept->find_aged(key, now());
    if (found && found->fresh) co_return std::move(found->value);
    const std::optional<std::exception_ptr> failed = kept->failure(key, now());
    const std::shared_ptr<typename Map::Flight> other = kept->flight(key);
    if (found && (failed || other)) co_return std::move(found->value);
    if (failed) std::rethrow_exception(*failed);
    if (!other) break;
    const bool landed = co_await other->landed.wait(after(kKeptFlightWait));
    if (!landed) break;
    if (other->error) std::rethrow_exception(other->error);
    if (other->value) co_return *other->value;
    // Given up with its asker: look again, as another waiter may have started the next read.
  }

  const std::shared_ptr<typename Map::Flight> flight = kept->start(key);
  std::exception_ptr failure;
  try {
    auto reading = read();
    Value value = std::make_shared<typename Value::element_type>(co_await std::move(reading));
    kept->keep(key, value, now());
    flight->value = std::move(value);
  } catch (...) {
    failure = std::current_exception();
  }
  kept->end(key, flight);
  // A read given up with its asker is no outcome: the waiting askers read themselves.
  if (failure && !is_cancellation(failure)) {
    kept->fail(key, failure, now());
    flight->error = failure;
  }
  flight->landed.notify_all();
  if (failure && found && !is_cancellation(failure)) co_return std::move(found->value);
  if (failure) std::rethrow_exception(failure);
  co_return *flight->value;
}

}  // namespace Pavona::Core
