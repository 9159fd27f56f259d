#include "server/web/http/detail/watchdog.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"

namespace Pavona::Http {

struct WatchdogState {
  Pavona::Core::Duration tick;
  Watchdog::Entry* head = nullptr;
  bool running = false;
};

namespace {

void fire(Watchdog::Entry& entry) {
  entry.expired = true;
  entry.deadline = Pavona::Core::kNoDeadline;
  if (entry.on_expire) entry.on_expire();
}

// The loop runs only while entries exist, so an idle server has no timer going.
Pavona::Core::Task<void> watch(std::shared_ptr<WatchdogState> state) {
  while (state->head) {
    co_await Pavona::Core::sleep(state->tick);
    const auto now = Pavona::Core::Clock::now();
    for (Watchdog::Entry* e = state->head; e;) {
      Watchdog::Entry* next = e->next;  // on_expire only cancels I/O; `e` stays listed
      if (!e->expired && e->deadline <= now) fire(*e);
      e = next;
    }
  }
  state->running = false;
}

}  // namespace

Watchdog::Watchdog(Pavona::Core::Duration tick) : state_(std::make_shared<WatchdogState>()) { state_->tick = tick; }

Watchdog::~Watchdog() = default;

Watchdog::Entry::~Entry() { Watchdog::remove(*this); }

void Watchdog::add(Entry& entry) {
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

bool Watchdog::evict_for_room(Pavona::Core::Deadline slow_before, Pavona::Core::Deadline stalled_before) {
  Entry* chosen = nullptr;
  Pavona::Core::Deadline chosen_since = Pavona::Core::kNoDeadline;
  for (Entry* e = state_->head; e; e = e->next) {
    if (e->expired) continue;
    Pavona::Core::Deadline since = e->waiting_since;
    if (since == Pavona::Core::kNoDeadline && e->reading_since < slow_before) since = e->reading_since;
    if (since == Pavona::Core::kNoDeadline && e->writing_since < stalled_before) since = e->writing_since;
    if (since < chosen_since) {
      chosen = e;
      chosen_since = since;
    }
  }
  if (!chosen) return false;
  chosen->evicted = true;
  fire(*chosen);
  return true;
}

}  // namespace Pavona::Http
