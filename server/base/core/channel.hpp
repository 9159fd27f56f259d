#pragma once
// A bounded channel between coroutines of the loop thread. Capacity 0 is unbuffered: a
// sender waits until a receiver has taken its item. Items sent before close() are still
// delivered; after close() a send throws ChannelClosed and a receive of an empty channel
// yields nothing.
#include "server/base/core/event.hpp"
#include "server/base/core/time.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Pavona::Core {

class ChannelClosed : public std::runtime_error {
 public:
  ChannelClosed() : std::runtime_error("Channel is closed") {}
};

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return items_.size(); }
  bool closed() const { return closed_; }

  // Waits while the channel is full (or, unbuffered, until a receiver takes the item).
  // Throws TimeoutError when the deadline passes first; the item is then not sent.
  Task<void> send(T value, Deadline deadline) {
    while (!closed_ && items_.size() >= slots()) {
      const bool woken = co_await writable_.wait(deadline);
      if (!woken) throw TimeoutError("Channel send timed out");
    }
    if (closed_) throw ChannelClosed();
    const std::uint64_t seq = next_seq_++;
    items_.push_back({seq, std::move(value)});
    readable_.notify_one();
    if (capacity_ > 0) co_return;
    while (taken_ <= seq) {
      if (closed_ && contains(seq)) co_return;  // still delivered to a later receive
      const bool woken = co_await taken_event_.wait(deadline);
      if (!woken) {
        if (withdraw(seq)) throw TimeoutError("Channel send timed out");
        co_return;  // taken in the same turn as the deadline
      }
    }
  }

  // The next item; nothing once the channel is closed and drained. Throws TimeoutError when
  // the deadline passes first.
  Task<std::optional<T>> receive(Deadline deadline) {
    while (items_.empty()) {
      if (closed_) co_return std::nullopt;
      const bool woken = co_await readable_.wait(deadline);
      if (!woken) throw TimeoutError("Channel receive timed out");
    }
    co_return take();
  }

  std::optional<T> try_receive() {
    if (items_.empty()) return std::nullopt;
    return take();
  }

  void close() {
    closed_ = true;
    readable_.notify_all();
    writable_.notify_all();
    taken_event_.notify_all();
  }

 private:
  struct Item {
    std::uint64_t seq;
    T value;
  };

  std::size_t slots() const { return capacity_ == 0 ? 1 : capacity_; }

  T take() {
    Item item = std::move(items_.front());
    items_.pop_front();
    taken_ = item.seq + 1;
    writable_.notify_one();
    taken_event_.notify_all();
    return std::move(item.value);
  }

  bool contains(std::uint64_t seq) const {
    for (const Item& item : items_)
      if (item.seq == seq) return true;
    return false;
  }

  bool withdraw(std::uint64_t seq) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->seq != seq) continue;
      items_.erase(it);
      writable_.notify_one();
      return true;
    }
    return false;
  }

  std::size_t capacity_;
  bool closed_ = false;
  std::deque<Item> items_;
  std::uint64_t next_seq_ = 0;
  std::uint64_t taken_ = 0;
  Event readable_;
  Event writable_;
  Event taken_event_;
};

}  // namespace Pavona::Core
