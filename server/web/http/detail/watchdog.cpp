#include "server/web/http/detail/watchdog.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace Pavona::Http {

// The connections of a phase, oldest first.
struct PhaseList {
  Watchdog::Entry* head = nullptr;
  Watchdog::Entry* tail = nullptr;
};

struct WatchdogState {
  Pavona::Core::Duration tick;
  Watchdog::Entry* head = nullptr;
  std::array<PhaseList, Watchdog::kPhases> phases;
  bool running = false;
};

namespace {

using Pavona::Core::Deadline;
using Pavona::Core::kNoDeadline;

// What `socket` holds of an answer that it has not sent yet; -1 when that cannot be told. Over
// TCP, the bytes sent and not yet acknowledged are left out: the client's kernel acknowledges the
// first window of an answer whether or not the client ever reads, often a moment after the
// output was last seen to move, and counting that as the client taking some of it gave every
// client that does not read a second grace. What is not sent shrinks only as the client's window
// opens, that is as it reads. A UNIX socket tells what its peer has not read (SIOCOUTQ).
int unsent_bytes(int socket) {
  int queued = 0;
  if (socket < 0) return -1;
  if (::ioctl(socket, SIOCOUTQNSD, &queued) == 0) return queued;
  if (::ioctl(socket, SIOCOUTQ, &queued) == 0) return queued;
  return -1;
}

// The most answers found moving that one look for room passes over; then it makes none, and the
// listener looks again a moment later. Each found moving is not looked at again for the grace.
constexpr int kMovingPassedOver = 32;

// An expired connection is on its way out: no longer a candidate to make room.
void fire(Watchdog::Entry& entry) {
  for (int p = 0; p < Watchdog::kPhases; ++p) entry.set_since(static_cast<Watchdog::Phase>(p), kNoDeadline);
  entry.expired = true;
  entry.deadline = kNoDeadline;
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

void link(PhaseList& list, Watchdog::Entry& entry, Watchdog::Phase phase) {
  auto& mark = entry.marks[phase];
  // From the newest back: a time set to the clock's now belongs at the end.
  Watchdog::Entry* before = list.tail;
  while (before && before->marks[phase].since > mark.since) before = before->marks[phase].prev;
  mark.prev = before;
  mark.next = before ? before->marks[phase].next : list.head;
  if (mark.next) {
    mark.next->marks[phase].prev = &entry;
  } else {
    list.tail = &entry;
  }
  if (before) {
    before->marks[phase].next = &entry;
  } else {
    list.head = &entry;
  }
}

void unlink(PhaseList& list, Watchdog::Entry& entry, Watchdog::Phase phase) {
  auto& mark = entry.marks[phase];
  if (mark.prev) {
    mark.prev->marks[phase].next = mark.next;
  } else {
    list.head = mark.next;
  }
  if (mark.next) {
    mark.next->marks[phase].prev = mark.prev;
  } else {
    list.tail = mark.prev;
  }
  mark.prev = mark.next = nullptr;
}

}  // namespace

Watchdog::Watchdog(Pavona::Core::Duration tick) : state_(std::make_shared<WatchdogState>()) { state_->tick = tick; }

Watchdog::~Watchdog() = default;

Watchdog::Entry::~Entry() { Watchdog::remove(*this); }

void Watchdog::Entry::set_since(Phase phase, Deadline at) {
  Mark& mark = marks[phase];
  if (owner && mark.since != kNoDeadline) unlink(owner->phases[phase], *this, phase);
  mark.since = at;
  if (owner && at != kNoDeadline) link(owner->phases[phase], *this, phase);
}

void Watchdog::Entry::output_moved(Deadline at) {
  set_since(kWriting, at);
  unsent = unsent_bytes(socket);
}

void Watchdog::add(Entry& entry) {
  remove(entry);
  entry.owner = state_.get();
  entry.next = state_->head;
  if (state_->head) state_->head->prev = &entry;
  state_->head = &entry;
  for (int p = 0; p < kPhases; ++p) {
    if (entry.marks[p].since != kNoDeadline) link(state_->phases[p], entry, static_cast<Phase>(p));
  }
  if (!state_->running) {
    state_->running = true;
    Pavona::Core::spawn(watch(state_), "HTTP watchdog");
  }
}

void Watchdog::remove(Entry& entry) {
  if (!entry.owner) return;
  for (int p = 0; p < kPhases; ++p) {
    if (entry.marks[p].since != kNoDeadline) unlink(entry.owner->phases[p], entry, static_cast<Phase>(p));
  }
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

bool Watchdog::evict_for_room(Deadline now, Deadline slow_before, Deadline stalled_before) {
  for (int passed = 0;;) {
    Entry* const refusing = state_->phases[kRefusing].head;
    Entry* chosen = nullptr;
    Deadline chosen_since = kNoDeadline;
    Phase chosen_phase = kWaiting;
    for (int p = kWaiting; p <= kWriting && !refusing; ++p) {
      const auto phase = static_cast<Phase>(p);
      Entry* e = state_->phases[phase].head;  // the oldest
      if (!e || e->since(phase) >= chosen_since) continue;
      if (phase == kReading && e->since(phase) >= slow_before) continue;
      chosen = e;
      chosen_since = e->since(phase);
      chosen_phase = phase;
    }
    if (refusing) chosen = refusing;
    if (!chosen) chosen = state_->phases[kHolding].head;
    if (!chosen) return false;
    if (chosen_phase == kWriting) {
      if (chosen_since >= stalled_before) return false;
      const int unsent = unsent_bytes(chosen->socket);
      if (unsent >= 0 && chosen->unsent >= 0 && unsent < chosen->unsent) {
        if (++passed > kMovingPassedOver) return false;
        chosen->set_since(kWriting, now);
        chosen->unsent = unsent;
        continue;
      }
    }
    chosen->evicted = true;
    fire(*chosen);
    return true;
  }
}

}  // namespace Pavona::Http
