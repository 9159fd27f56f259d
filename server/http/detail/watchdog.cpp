/*
 * Fires entries whose deadline has passed by walking a linked list once per tick. The Watchdog and
 * the watch coroutine share one WatchdogState, which the coroutine keeps alive while it runs.
 * Adding an entry starts the coroutine if none is running, and an entry unlinks itself when
 * destroyed.
 */
#include "server/http/detail/watchdog.hpp"

#include "server/core/loop.hpp"
#include "server/core/time.hpp"

namespace Pavona::Http {

struct WatchdogState {
  Pavona::Core::Duration tick;
  Watchdog::Entry* head = nullptr;
  bool running = false;
};

namespace {

void fire(Watchdog::Entry& entry) {
  // Set before the callback runs, so the entry already counts as expired there and later passes
  // skip it.
  entry.expired = true;
  entry.deadline = Pavona::Core::kNoDeadline;
  if (entry.on_expire) entry.on_expire();
}

// The loop runs only while entries exist, so an idle server has no timer going.
Pavona::Core::Task<void> watch(std::shared_ptr<WatchdogState> state) {
  while (state->head) {
    // Deadlines are seen only at a tick: with a tick of 1 s, one due 2.1 s after the start fires
    // at about 3 s.
    co_await Pavona::Core::sleep(state->tick);
    const auto now = Pavona::Core::Clock::now();
    for (Watchdog::Entry* e = state->head; e;) {
      Watchdog::Entry* next = e->next;  // on_expire only cancels I/O; `e` stays listed
      if (!e->expired && e->deadline <= now) fire(*e);
      e = next;
    }
  }
  // Nothing suspends between the last look at head and this line, so add cannot slip in an entry
  // that no coroutine watches.
  state->running = false;
}

}  // namespace

Watchdog::Watchdog(Pavona::Core::Duration tick) : state_(std::make_shared<WatchdogState>()) {
  state_->tick = tick;
}

Watchdog::~Watchdog() = default;

Watchdog::Entry::~Entry() { Watchdog::remove(*this); }

void Watchdog::add(Entry& entry) {
  // Makes adding a listed entry again harmless: it is unlinked first, then put at the head.
  remove(entry);
  entry.owner = state_.get();
  entry.next = state_->head;
  if (state_->head) state_->head->prev = &entry;
  state_->head = &entry;
  if (!state_->running) {
    state_->running = true;
    Pavona::Core::spawn(watch(state_), "HTTP watchdog");
  }
}

void Watchdog::remove(Entry& entry) {
  // A null owner means the entry is in no list, so removing twice is fine.
  if (!entry.owner) return;
  if (entry.prev)
    entry.prev->next = entry.next;
  else
    entry.owner->head = entry.next;
  if (entry.next) entry.next->prev = entry.prev;
  entry.owner = nullptr;
  entry.prev = entry.next = nullptr;
}

void Watchdog::expire_idle() {
  for (Entry* e = state_->head; e;) {
    Entry* next = e->next;
    if (e->idle && !e->expired) fire(*e);
    e = next;
  }
}

bool Watchdog::expire_longest_waiting() {
  Entry* longest = nullptr;
  for (Entry* e = state_->head; e; e = e->next)
    if (!e->expired && e->waiting_since != Pavona::Core::kNoDeadline &&
        (!longest || e->waiting_since < longest->waiting_since))
      longest = e;
  if (!longest) return false;
  fire(*longest);
  return true;
}

}  // namespace Pavona::Http
