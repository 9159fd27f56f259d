#pragma once
// Values kept for a while under text keys: a value found less than the window after it was
// kept is handed out, an older one is dropped. The window is zero unless set, and then nothing
// is kept. A grace (zero unless set) keeps a value that long past its window, found only by
// find_aged, marked as past it. At most `max_entries` are kept; the oldest go first. Times come
// from the caller (a clock the tests can set). Loop thread only.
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

  // A value with whether it was kept less than the window ago.
  struct Aged {
    ValueType value;
    bool fresh;
  };

  // The value kept under `key` less than the window before `now`.
  std::optional<ValueType> find(const std::string& key, TimePoint now) {
    std::optional<Aged> found = find_aged(key, now);
    if (!found || !found->fresh) return std::nullopt;
    return std::move(found->value);
  }

  // The value kept under `key` less than the window and its grace before `now`.
  std::optional<Aged> find_aged(const std::string& key, TimePoint now) {
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    const Entry& entry = *found->second;
    if (now >= entry.kept && now - entry.kept < window_) return Aged{entry.value, true};
    if (now >= entry.kept && now - entry.kept < window_ + grace_) return Aged{entry.value, false};
    drop(found->second);
    return std::nullopt;
  }

  // Keeps `value` under `key` as of `now`, in place of an earlier one.
  void keep(const std::string& key, ValueType value, TimePoint now) {
    if (window_ <= Duration::zero() || max_entries_ == 0) return;
    if (auto found = index_.find(key); found != index_.end()) drop(found->second);
    while (!order_.empty() && (order_.size() >= max_entries_ || now - order_.front().kept >= window_ + grace_))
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
  void set_grace(Duration grace) { grace_ = grace; }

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
  Duration grace_{};
  Order order_;
  std::unordered_map<std::string, typename Order::iterator> index_;
};

}  // namespace Pavona::Core
