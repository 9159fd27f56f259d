#include "server/startup/web_setup.hpp"

#include "server/config/config.hpp"
#include "server/http/server.hpp"
#include "server/pipeline/request_filter.hpp"
#include "server/process/process_values.hpp"
#include "server/startup/status_handlers.hpp"

namespace Pavona::Startup {

namespace {

constexpr const char* kDefaultBindHost = "0.0.0.0";
constexpr int kDefaultPort = 3000;

}  // namespace

void configure_web_server(Http::Server& server, const Config& config) {
  server.before_all("/*", Pipeline::common_request_filter(server.settings()));
  server.error(404, not_found_handler);
  server.error(500, server_error_handler);

  Http::Settings& settings = server.settings();
  settings.powered_by_header = false;
  // The route-filtered handlers (compression, API, abusable API, authentication, frame
  // denial) and the static assets handler come with the request pipeline.
  server.exception_exclude() = Process::ROUTE_FILTERS().exception;
  settings.logger = Process::server_logger_handle();
  settings.app_name = "Pavona";
  settings.limits.max_connections = static_cast<std::size_t>(config.max_connections);
  if (!settings.env_from_environment) settings.env = "production";

  if (config.socket_binding)
    settings.socket_binding =
        Http::SocketBinding{config.socket_binding->path, config.socket_binding->permissions};
  settings.before_bind = [&config](Http::Server& bound) {
    Http::Settings& s = bound.settings();
    if (s.host_binding == kDefaultBindHost) s.host_binding = config.host_binding;
    if (s.port == kDefaultPort) s.port = config.port;
  };
}

}  // namespace Pavona::Startup
