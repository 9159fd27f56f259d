#pragma once
// The framework's settings, with its defaults. The command line (-b, -p, -s, ...) and the
// program change them before the server runs.
#include "server/base/core/task.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Pavona::Process {
struct Services;
}

namespace Pavona::Http {

class Handler;
class OptionParser;
class Server;
class TlsContext;

// Serve on a UNIX-domain stream socket at `path` instead of TCP; the socket file gets the
// octal `permissions` ("777", "0660").
struct SocketBinding {
  std::string path;
  std::string permissions = "777";
};

// A request body's limit is its route's (RequestBody in router.hpp).
struct Limits {
  std::uint32_t max_header_size = 16 * 1024;  // request line and header: beyond it 431
  // Open connections at most. Over it, a new connection waits in the listening queue, which the
  // kernel keeps in arrival order, until it has a place: the one that has waited longest gets
  // the next, before clients that connect later. A place comes free when a connection ends, or
  // when the one that has gone longest without progress is closed, without an answer, for a
  // connection that waits: counted since it began to wait for a request, since it began to send
  // one (once that is slow_request_after ago), or since the output of its answer last moved to
  // the client (once that is slow_write_after ago: a client that does not read; it is reset, so
  // that the rest of the answer does not stay in the kernel). While there is none, or the one
  // that has gone longest is an answer stalled for less than that, the line waits. The output
  // moves whenever the kernel sends more of it, which it does as the client reads, so a client
  // that reads slowly but steadily never counts as stalled, while the client's kernel taking in
  // the first window of an answer that the client never reads is no progress. Connections being
  // answered whose output drains are never closed for it, and none is while there is room: a
  // paused download goes on.
  // The longer someone has waited in line, the less an answer's stall needs to last: the grace
  // shrinks by four times the time the listening queue has held someone (kGraceShrink in
  // detail/service.hpp), down to a fifth of slow_write_after. When the fresh clients of a burst
  // hold every place and do not read, their answers stall about as long as the queue has held
  // someone, since the burst began (bench/users/connection_probe.sh): shrunk by the wait alone,
  // the grace let the client behind them in only after half of slow_write_after, longer than it
  // takes them to fill the places again; shrunk four times as fast, after a fifth. The cost: on
  // a full server whose line has waited a fifth of slow_write_after (100 ms as shipped), a
  // client that stops reading for that long (a paused player whose buffer is full) loses its
  // place.
  // Oldest first, a request needs no grace of its own: a client that sends its request at once
  // is never the oldest, while with one, clients that reconnect as fast as they are closed keep
  // every place younger than it and shut everyone else out. For the same reason an answer that
  // stalled shields the connections younger than it until it is closed. Clients that stall and
  // connect again at once rejoin the line behind those already waiting.
  // When the line has not moved for queue_timeout, the connections in it are answered 503 with
  // Retry-After and closed (over TLS, closed without an answer). The listening queue holds what
  // the kernel allows (the system's somaxconn, over TCP as on a UNIX socket); beyond it, the
  // kernel leaves a new TCP client unanswered (it tries again after a second, then later) and
  // refuses a UNIX one that does not wait (EAGAIN).
  // Answers that last (event streams, Context::hold_lasting_answer) hold at most half of the
  // places, so that they never take every one.
  std::size_t max_connections = 1024;
  Pavona::Core::Duration slow_request_after = std::chrono::seconds(0);
  Pavona::Core::Duration slow_write_after = std::chrono::milliseconds(500);
  Pavona::Core::Duration queue_timeout = std::chrono::seconds(10);
  // The kernel's send buffer of each TCP connection (SO_SNDBUF, which the kernel doubles for its
  // own bookkeeping); 0 leaves it to the system. Left to it, the buffer of a client that does
  // not read grows to megabytes of answers copied on the loop, for a thousand such clients
  // gigabytes of kernel memory and seconds of the loop's time.
  std::size_t send_buffer = 256 * 1024;
  Pavona::Core::Duration header_timeout = std::chrono::seconds(30);      // header not complete: 408
  Pavona::Core::Duration body_timeout = std::chrono::seconds(60);        // body not complete: 408
  Pavona::Core::Duration keep_alive_timeout = std::chrono::seconds(75);  // idle between requests
  Pavona::Core::Duration write_timeout = std::chrono::seconds(60);       // one flush to the client
  Pavona::Core::Duration handshake_timeout = std::chrono::seconds(30);   // TLS handshake
};

struct Settings {
  Settings();

  // The program's services, which every request's context carries (Context::services).
  Process::Services* services = nullptr;

  std::string host_binding = "0.0.0.0";
  int port = 3000;
  std::shared_ptr<TlsContext> tls;  // TCP listeners speak TLS when set
  std::optional<SocketBinding> socket_binding;

  // From the environment variable PAVONA_ENV; "development" when it is unset.
  std::string env;
  bool env_from_environment = false;
  std::string app_name = "Pavona";
  bool powered_by_header = true;
  bool shutdown_message = true;

  // The request logger: the chain's second handler when set.
  std::shared_ptr<Handler> logger;
  // Registers the program's own options after the framework's.
  std::function<void(OptionParser&)> extra_options;
  // Runs after the command line is read and before binding; may change the binding.
  std::function<void(Server&)> before_bind;

  Limits limits;
};

inline constexpr const char* kEnvVariable = "PAVONA_ENV";

}  // namespace Pavona::Http
