#pragma once
// Deadlines of connections, checked by one periodic timer instead of a timer per operation.
// A connection registers an Entry and moves its deadline as it goes from phase to phase
// (idle, header, body, write); once the deadline has passed the watchdog marks the entry
// expired and calls its on_expire, which cancels the connection's pending I/O.
// Internal to the HTTP module.
#include "server/base/core/task.hpp"

#include <functional>
#include <memory>

namespace Pavona::Http {

struct WatchdogState;

class Watchdog {
 public:
  struct Entry {
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    Pavona::Core::Deadline deadline = Pavona::Core::kNoDeadline;
    bool expired = false;
    bool idle = false;  // waiting for a next request, nothing of it received yet
    // Since when the connection waits for a request (its first or a next one) of which
    // nothing was received yet; kNoDeadline while it is not waiting.
    Pavona::Core::Deadline waiting_since = Pavona::Core::kNoDeadline;
    // Since when the connection receives a request (its TLS handshake, a head or a body) that
    // is not complete yet; kNoDeadline while it is not receiving one.
    Pavona::Core::Deadline reading_since = Pavona::Core::kNoDeadline;
    // Since when the connection's output, while it sends an answer, last moved to the client;
    // kNoDeadline while it is not sending.
    Pavona::Core::Deadline writing_since = Pavona::Core::kNoDeadline;
    // Expired to make room for another connection: close without an answer.
    bool evicted = false;
    std::function<void()> on_expire;

    // The watchdog's links; only it touches them.
    WatchdogState* owner = nullptr;
    Entry* prev = nullptr;
    Entry* next = nullptr;
  };

  explicit Watchdog(Pavona::Core::Duration tick);
  ~Watchdog();

  void add(Entry& entry);
  static void remove(Entry& entry);
  // Expires every idle entry now (for a server that stops).
  void expire_idle();
  // Evicts a connection to make room for another: of those that wait for a request, those
  // that began receiving one before `slow_before` and those whose output has not moved since
  // before `stalled_before`, the one that has done so longest. A connection that is being
  // answered and whose output drains is never chosen. False when none qualifies.
  bool evict_for_room(Pavona::Core::Deadline slow_before, Pavona::Core::Deadline stalled_before);

 private:
  std::shared_ptr<WatchdogState> state_;
};

}  // namespace Pavona::Http
