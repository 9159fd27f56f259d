#include "server/base/core/turns.hpp"

#include <algorithm>
#include <utility>

namespace Pavona::Core {

Turns::Turns(std::size_t at_once, std::size_t line) : at_once_(std::max<std::size_t>(at_once, 1)), line_(line) {}

Turns::Ticket::Ticket(Ticket&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_), holds_(other.holds_) {}

Turns::Ticket::~Ticket() {
  if (owner_) owner_->leave(*this);
}

bool Turns::Ticket::take() {
  if (holds_) return true;
  Turns& turns = *owner_;
  if (turns.taken_ >= turns.at_once_ || turns.waiting_.empty() || turns.waiting_.front().id != id_) return false;
  turns.waiting_.pop_front();
  ++turns.taken_;
  holds_ = true;
  // Another turn may be free too, freed before this one was taken: the next in line is told.
  if (turns.taken_ < turns.at_once_ && !turns.waiting_.empty()) turns.waiting_.front().wake();
  return true;
}

std::optional<Turns::Ticket> Turns::line_up(std::function<void()> wake) {
  if (waiting_.size() >= line_) return std::nullopt;
  waiting_.push_back({next_id_, std::move(wake)});
  return Ticket(*this, next_id_++);
}

void Turns::leave(const Ticket& ticket) {
  if (ticket.holds_) {
    --taken_;
  } else {
    std::erase_if(waiting_, [&](const Waiter& waiter) { return waiter.id == ticket.id_; });
  }
  // The first in line may take the turn now.
  if (taken_ < at_once_ && !waiting_.empty()) waiting_.front().wake();
}

}  // namespace Pavona::Core
