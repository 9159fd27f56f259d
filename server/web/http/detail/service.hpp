#pragma once
// What every connection of a server shares: the limits, the watchdog, the route table and
// the assembled handler chain. Connections hold it by shared_ptr, so it outlives the Server
// object for as long as any of them is still unwinding. Internal to the HTTP module.
#include "server/base/core/event.hpp"
#include "server/web/http/detail/watchdog.hpp"
#include "server/web/http/handler.hpp"
#include "server/web/http/router.hpp"
#include "server/web/http/settings.hpp"

#include <memory>
#include <vector>

namespace Pavona::Http {

// How much faster than the line's wait a stalled answer's grace shrinks (Service::make_room).
inline constexpr int kGraceShrink = 4;

struct Service {
  explicit Service(const Limits& l);

  Limits limits;
  Watchdog watchdog;
  std::shared_ptr<Router> router;
  Process::Services* services = nullptr;        // Settings::services
  std::vector<std::shared_ptr<Handler>> chain;  // linked in this order; front() is the entry
  bool stopping = false;
  std::size_t connections = 0;  // admitted and not yet closed
  std::size_t lasting = 0;      // answers held as lasting (Context::hold_lasting_answer)
  // Notified when a connection is counted out and when the server stops: the listeners wait
  // on it for a place while connections wait over the cap.
  Pavona::Core::Event place_freed;

  // Counts a new connection in when it may be served: under the cap, or once make_room()
  // has told another to close. False: it waits in the listening queue. `waited`: how long
  // there has been someone in line for a place (make_room).
  bool admit(Pavona::Core::Duration waited);
  // Tells the connection that has gone longest without progress to close, when it may be
  // closed (Limits::max_connections). An answer counts as stalled once its output has not moved
  // for slow_write_after less kGraceShrink times what the line has `waited`, and at least a
  // fifth of it: the longer someone waits, the sooner a client that does not read gives up its
  // place. False when none is closed.
  bool make_room(Pavona::Core::Duration waited);
  bool full() const { return connections >= limits.max_connections; }
  // Counts a closed connection out.
  void release() {
    --connections;
    place_freed.notify_all();
  }
  // Counts a lasting answer in while they hold less than half of the places; false otherwise.
  bool hold_lasting();
  void release_lasting() { --lasting; }
};

}  // namespace Pavona::Http
