#pragma once
// The web framework's part of the start-up: what the server answers and how it binds.
namespace Pavona {

struct Config;

namespace Http {
class Server;
}
namespace Process {
struct Services;
}

namespace Startup {

// Registers the routes (server/routing/route_table.hpp); the status handlers for 404 and
// 500, and for requests under "/api/v1/" JSON error objects in their place and for 503; the
// program's handlers of the chain (compression, API origin, abusable API switch, frame
// denial, the static files of "assets" in the working folder, read into memory here);
// switches the powered-by header off; gives
// the exception handler its exclusion list; sets the services' logger as the request logger,
// the application name "Pavona" and the environment "production" unless PAVONA_ENV names
// one; caps the open connections at `max_connections`, those over it answered 503 once their line has stood
// still for `queue_timeout` seconds. Binding: `socket_binding` when set; otherwise the framework's
// bind host and port when the command line moved them away from "0.0.0.0" and 3000, else `host_binding` and `port`.
// Every request's context carries `services`. `config` and `services` must outlive the
// server's run.
void configure_web_server(Http::Server& server, const Config& config, Process::Services& services);

}  // namespace Startup
}  // namespace Pavona
