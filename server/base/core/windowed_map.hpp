#pragma once
// Values kept for a while under text keys: a value found less than the window after it was
// kept is handed out, an older one is dropped. The window is zero unless set, and then nothing
// is kept. At most `max_entries` are kept; the oldest go first. Times come from the caller (a
// clock the tests can set). Loop thread only.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Pavona::Core {

template <class ValueType, class TimePoint>
class WindowedMap {
 public:
  using Value = ValueType;
  explicit WindowedMap(std::size_t max_entries) : max_entries_(max_entries) {}

  // The value kept under `key` less than the window before `now`.
  std::optional<ValueType> find(const std::string& key, TimePoint now) {
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    const Entry& entry = *found->second;
    if (now >= entry.kept && now - entry.kept < window_) return entry.value;
    drop(found->second);
    return std::nullopt;
  }

  // Keeps `value` under `key` as of `now`, in place of an earlier one.
  void keep(const std::string& key, ValueType value, TimePoint now) {
    if (window_ <= Duration::zero() || max_entries_ == 0) return;
    if (auto found = index_.find(key); found != index_.end()) drop(found->second);
    while (!order_.empty() && (order_.size() >= max_entries_ || now - order_.front().kept >= window_))
      drop(order_.begin());
    order_.push_back(Entry{key, std::move(value), now});
    index_.emplace(key, std::prev(order_.end()));
  }

  void clear() {
    index_.clear();
    order_.clear();
  }

  std::size_t size() const { return index_.size(); }
  Duration window() const { return window_; }
  void set_window(Duration window) {
    window_ = window;
    if (window_ <= Duration::zero()) clear();
  }

 private:
  struct Entry {
    std::string key;
    ValueType value;
    TimePoint kept;
  };
  using Order = std::list<Entry>;  // oldest first

  void drop(typename Order::iterator entry) {
    index_.erase(entry->key);
    order_.erase(entry);
  }

  std::size_t max_entries_;
  Duration window_{};
  Order order_;
  std::unordered_map<std::string, typename Order::iterator> index_;
};

// The value `kept` holds under `key` less than its window before `now()`, else what `read()`
// makes when awaited, kept there as of `now()` after it. A map of shared values: `read` makes
// the value they point to. Without `kept`, read every time. Raises what `read` raises (nothing
// is kept then).
template <class Map, class Now, class Read>
Task<typename Map::Value> kept_or_read(Map* kept, const std::string& key, Now now, Read read) {
  if (kept) {
    if (std::optional<typename Map::Value> found = kept->find(key, now())) co_return std::move(*found);
  }
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  auto reading = read();
  typename Map::Value value = std::make_shared<typename Map::Value::element_type>(co_await std::move(reading));
  if (kept) kept->keep(key, value, now());
  co_return value;
}

}  // namespace Pavona::Core
