#pragma once
// Deadlines of connections, checked by one periodic timer instead of a timer per operation.
// A connection registers an Entry and moves its deadline as it goes from phase to phase
// (idle, header, body, write); once the deadline has passed the watchdog marks the entry
// expired and calls its on_expire, which cancels the connection's pending I/O.
// Internal to the HTTP module.
#include "server/base/core/task.hpp"

#include <array>
#include <functional>
#include <memory>

namespace Pavona::Http {

struct WatchdogState;

class Watchdog {
 public:
  // The phases in which a connection may be closed to make room for another (evict_for_room).
  enum Phase {
    // Waiting for a request (its first or a next one) of which nothing was received yet.
    kWaiting,
    // Receiving a request (its TLS handshake, a head or a body) that is not complete yet.
    kReading,
    // Sending an answer; since when its output last moved to the client.
    kWriting,
    // Holding a refusal back before it answers it (Context::hold): closed before any other.
    kRefusing,
    // Holding a request for its turn (Context::hold): closed only when no other can be.
    kHolding,
    kPhases
  };

  struct Entry {
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    // Since when the connection is in `phase`; kNoDeadline while it is not.
    Pavona::Core::Deadline since(Phase phase) const { return marks[phase].since; }
    // Puts the connection in `phase` since `at`, or out of it with kNoDeadline. The watchdog
    // keeps the connections of each phase in the order of `at`: a time no earlier than the
    // others' (the clock's now) costs O(1).
    void set_since(Phase phase, Pavona::Core::Deadline at);
    // Notes that the output of the answer being sent moved at `at` (kWriting since then), and
    // what the socket then held that its client had not taken yet.
    void output_moved(Pavona::Core::Deadline at);

    Pavona::Core::Deadline deadline = Pavona::Core::kNoDeadline;
    bool expired = false;
    bool idle = false;  // waiting for a next request, nothing of it received yet
    // Expired to make room for another connection: close without an answer.
    bool evicted = false;
    std::function<void()> on_expire;
    // The connection's socket, -1 for none. What the kernel has not sent of an answer shrinks
    // as the client reads (its window opens), while the connection's own writes may complete
    // seconds apart for a client that reads slowly but steadily. The cap looks at it before it
    // closes a stalled answer.
    int socket = -1;
    // What the socket held not yet sent when the output last moved; -1 unknown.
    int unsent = -1;

    // The watchdog's links; only it touches them.
    struct Mark {
      Pavona::Core::Deadline since = Pavona::Core::kNoDeadline;
      Entry* prev = nullptr;
      Entry* next = nullptr;
    };
    std::array<Mark, kPhases> marks;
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
  // Evicts a connection to make room for another: the one that has held a refusal longest;
  // else the one that has gone longest without progress, counted from when it began to wait
  // for a request, from when it began to receive one (passed over when that is `slow_before`
  // or later), or from when its output last moved while it sends an answer; else the one that
  // has held a request for its turn longest. An answer whose output has moved since
  // `stalled_before` or later is not evicted, and when it is the one that has gone longest,
  // none is: a connection that made progress since is not closed in its place. An answer of
  // which the socket has sent more since its output last moved (its client read) has moved
  // `now` (output_moved) and is passed over; acknowledgements of what was already sent do not
  // count. False when none is evicted. O(1), and one system call for each answer found moving.
  bool evict_for_room(Pavona::Core::Deadline now, Pavona::Core::Deadline slow_before,
                      Pavona::Core::Deadline stalled_before);

 private:
  std::shared_ptr<WatchdogState> state_;
};

}  // namespace Pavona::Http
