#pragma once
// A listening socket that accepts connections and serves each one on its own coroutine.
// Internal to the HTTP module.
#include <memory>
#include <string>

namespace Pavona::Http {

struct Service;
class TlsContext;

class Listener {
 public:
  virtual ~Listener() = default;

  // "http://" or "https://" and the local address ("127.0.0.1:3000", "[::1]:3000", or the
  // socket's path).
  virtual std::string address() const = 0;
  // The bound TCP port; 0 for a UNIX-domain socket.
  virtual int port() const = 0;
  // Starts accepting; each connection is served with `service`.
  virtual void start(std::shared_ptr<Service> service) = 0;
  // Stops accepting (and removes a UNIX-domain socket's file). Open connections go on.
  virtual void close() = 0;
};

// Binds and listens; throws std::runtime_error with the system's reason on failure.
std::unique_ptr<Listener> listen_tcp(const std::string& host, int port, std::shared_ptr<TlsContext> tls);

// Binds a UNIX-domain stream socket at `path` (an existing socket file there is replaced; any
// other kind of file is left alone and the bind fails), listens with the backlog the system
// allows (somaxconn, as over TCP) and sets the file's mode to the octal `permissions`. Throws
// std::runtime_error:
// "Path size exceeds the maximum size of 103 bytes", "Could not bind to '<path>': <reason>",
// "Listen failed: <reason>", "Error changing permissions: <path>".
std::unique_ptr<Listener> listen_unix(const std::string& path, const std::string& permissions);

}  // namespace Pavona::Http
