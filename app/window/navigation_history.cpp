/*
 * Moves one index through a list of destinations, changing both together so that the index stays
 * on an existing entry.
 */
#include "app/window/navigation_history.hpp"

namespace Nimbrel::Window {

void AppNavigationHistory::visit(const AppDestination& destination) {
  if (current() == destination) return;
  // With [home, A, B] and home current, visiting C leaves [home, C].
  entries_.erase(entries_.begin() + index_ + 1, entries_.end());
  entries_.push_back(destination);
  index_ = static_cast<std::ptrdiff_t>(entries_.size()) - 1;
}

bool AppNavigationHistory::replaceCurrent(const AppDestination& from, const AppDestination& with) {
  if (!(current() == from)) return false;
  entries_[static_cast<std::size_t>(index_)] = with;
  // Replacing B by A in [A, B, A] leaves [A]: the copy at the index goes first and the index moves
  // down, then the following neighbour is compared from the new position.
  if (index_ > 0 && entries_[static_cast<std::size_t>(index_) - 1] == with) {
    entries_.erase(entries_.begin() + index_);
    --index_;
  }
  if (canStepForward() && entries_[static_cast<std::size_t>(index_) + 1] == with)
    entries_.erase(entries_.begin() + index_ + 1);
  return true;
}

bool AppNavigationHistory::moveBackward(const AppDestination& to) {
  if (current() == to) return true;
  // Searches from the nearest entry outwards and may jump several; those passed over remain as
  // forward entries.
  for (std::ptrdiff_t at = index_ - 1; at >= 0; --at) {
    if (entries_[static_cast<std::size_t>(at)] == to) {
      index_ = at;
      return true;
    }
  }
  return false;
}

bool AppNavigationHistory::moveForward(const AppDestination& to) {
  if (current() == to) return true;
  for (std::ptrdiff_t at = index_ + 1; at < static_cast<std::ptrdiff_t>(entries_.size()); ++at) {
    if (entries_[static_cast<std::size_t>(at)] == to) {
      index_ = at;
      return true;
    }
  }
  return false;
}

std::optional<AppDestination> AppNavigationHistory::stepBackward() {
  if (!canStepBackward()) return std::nullopt;
  --index_;
  return current();
}

std::optional<AppDestination> AppNavigationHistory::stepForward() {
  if (!canStepForward()) return std::nullopt;
  ++index_;
  return current();
}

}  // namespace Nimbrel::Window
