#pragma once
// Reads from elsewhere (the platform) that askers of the same thing share while they run: an
// asker that comes while the read of its key is under way waits for it and gets what it made,
// or the error it raised. Nothing is kept: once a read has landed, the next asker reads again,
// and a failure is raised only to those that waited for it. What a read makes is freed on the
// blocking pool once its last holder lets go. Loop thread only.
#include "server/base/core/blocking.hpp"
#include "server/base/core/cancellation.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/task.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Pavona::Core {

// The reads under way, by the kind of what they make and a key of the asker's. Copies share
// the same reads.
class SharedReads {
 public:
  // A read under way, which later askers of its key wait for.
  struct Flight {
    Event landed;
    std::shared_ptr<const void> value;
    std::exception_ptr error;
  };

  SharedReads() : flights_(std::make_shared<Map>()) {}

  // The read under way of `kind` and `key`, or null.
  std::shared_ptr<Flight> find(const void* kind, std::string_view key) const {
    auto found = flights_->find(Key{kind, std::string(key)});
    return found == flights_->end() ? nullptr : found->second;
  }
  std::shared_ptr<Flight> start(const void* kind, std::string key) {
    auto flight = std::make_shared<Flight>();
    (*flights_)[Key{kind, std::move(key)}] = flight;
    return flight;
  }
  void end(const void* kind, const std::string& key, const std::shared_ptr<Flight>& flight) {
    auto found = flights_->find(Key{kind, key});
    if (found != flights_->end() && found->second == flight) flights_->erase(found);
  }
  // Reads under way.
  std::size_t size() const { return flights_->size(); }

 private:
  struct Key {
    const void* kind;
    std::string key;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>{}(k.key) ^ (std::hash<const void*>{}(k.kind) << 1);
    }
  };
  using Map = std::unordered_map<Key, std::shared_ptr<Flight>, Hash>;
  std::shared_ptr<Map> flights_;
};

// How long an asker waits for another's read of the same key before reading itself.
inline constexpr Duration kSharedReadWait = std::chrono::seconds(60);

// One address per kind of value read, which keeps reads of different kinds apart.
template <class Value>
inline constexpr char kSharedReadKind = 0;

// What `read()` (a Task<Value>) makes when awaited, shared with every asker of `reads` that
// comes with the same `key` and kind of value while it runs: they wait for it and get the same
// value, or have its error raised. A read given up with its asker (cancelled) is no outcome:
// those waiting for it read again, one for all. The key must tell apart everything the value
// depends on. Raises what `read` raises.
template <class Read>
auto shared_read(SharedReads& reads, std::string key, Read read)
    -> Task<std::shared_ptr<const typename std::invoke_result_t<Read&>::value_type>> {
  using Value = typename std::invoke_result_t<Read&>::value_type;
  const void* const kind = &kSharedReadKind<Value>;
  for (;;) {
    const std::shared_ptr<SharedReads::Flight> other = reads.find(kind, key);
    if (!other) break;
    const bool landed = co_await other->landed.wait(after(kSharedReadWait));
    if (!landed) break;
    if (other->error) std::rethrow_exception(other->error);
    if (other->value) co_return std::static_pointer_cast<const Value>(other->value);
    // Given up with its asker: look again, as another waiter may have started the next read.
  }

  const std::shared_ptr<SharedReads::Flight> flight = reads.start(kind, key);
  std::shared_ptr<const Value> value;
  std::exception_ptr failure;
  try {
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    auto reading = read();
    value = shared_freed_off_loop<Value>(co_await std::move(reading));
  } catch (...) {
    failure = std::current_exception();
  }
  reads.end(kind, key, flight);
  if (failure && !is_cancellation(failure)) flight->error = failure;
  flight->value = value;
  flight->landed.notify_all();
  if (failure) std::rethrow_exception(failure);
  co_return value;
}

}  // namespace Pavona::Core
