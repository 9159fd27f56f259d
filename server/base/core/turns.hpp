#pragma once
// Turns at something that at most a few may do at once (a check, an upload's import), given in
// the order they were asked for. A Ticket waits in the line, then holds its turn, until it
// dies; the first one waiting is told (its `wake`) whenever the turn may have come for it.
// Loop thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>

namespace Pavona::Core {

class Turns {
 public:
  // `at_once` turns at a time (at least one); `line` tickets waiting at most.
  explicit Turns(std::size_t at_once, std::size_t line = std::numeric_limits<std::size_t>::max());
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();

    // Takes the turn once it has come: the ticket is first in line and a turn is free. True
    // while it holds it.
    bool take();
    bool holds() const { return holds_; }

   private:
    friend class Turns;
    Ticket(Turns& owner, std::uint64_t id) : owner_(&owner), id_(id) {}

    Turns* owner_;
    std::uint64_t id_;
    bool holds_ = false;
  };

  // A place in the line; nothing when `line` tickets wait already. `wake` is called when its
  // turn may have come; the ticket then takes it (Ticket::take).
  std::optional<Ticket> line_up(std::function<void()> wake);

  std::size_t taken() const { return taken_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiter {
    std::uint64_t id;
    std::function<void()> wake;
  };
  void leave(const Ticket& ticket);

  std::size_t at_once_;
  std::size_t line_;
  std::size_t taken_ = 0;
  std::deque<Waiter> waiting_;
  std::uint64_t next_id_ = 1;
};

}  // namespace Pavona::Core
