/*
 * Prepares the server object before it serves: the common filter and routes, then the page and
 * JSON answers for failures, the handler chain and the settings. One set of path lists, built
 * here, is shared out among the chain handlers and the exclusion from the page answers. Host and
 * port are settled later, in a hook that runs just before binding, because the command line is
 * read again after this code.
 */
#include "server/startup/web_setup.hpp"

#include "server/base/config/config.hpp"
#include "server/base/core/blocking_queue.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/process/services.hpp"
#include "server/routing/auth_handler.hpp"
#include "server/routing/chain_handlers.hpp"
#include "server/routing/compress_handler.hpp"
#include "server/routing/route_filters.hpp"
#include "server/routing/route_table.hpp"
#include "server/startup/derived_values.hpp"
#include "server/startup/status_handlers.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/helpers/log_handler.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "server/web/http/static_assets_handler.hpp"
#include "server/web/pipeline/request_filter.hpp"

#include <chrono>

#include <memory>

namespace Pavona::Startup {

namespace {

// before_bind takes these two values as the sign that the command line left the setting alone.
// They have to match the framework's own defaults, or the configured host and port would not be
// applied.
constexpr const char* kDefaultBindHost = "0.0.0.0";
constexpr int kDefaultPort = 3000;

// Under "/api/v1/" a missing route and an escaped failure answer with JSON error objects.
Core::Task<std::string> api_not_found(Http::Context& ctx, const std::exception*) {
  co_return Routing::error_json_helper(ctx, 404, "Not Found");
}

Core::Task<std::string> api_server_error(Http::Context& ctx, const std::exception* error) {
  if (!error) co_return Routing::error_json_helper(ctx, 500, "Internal Server Error");
  co_return Routing::error_json_helper(ctx, 500, *error);
}

// Gives one text for an unreachable database and for a full queue, where the page handler tells
// the two apart.
Core::Task<std::string> api_unavailable(Http::Context& ctx, const std::exception*) {
  co_return Routing::error_json_helper(ctx, 503, "Service Unavailable");
}

// The program's part of the handler chain, in its order.
void add_chain_handlers(Http::Server& server, const Config& config, Process::Services& services,
                        const Routing::RouteFilters& lists) {
  server.add_handler(std::make_shared<Routing::FilteredCompressHandler>(lists.compress));
  server.add_handler(std::make_shared<Routing::APIHandler>(lists.api));
  server.add_handler(
      std::make_shared<Routing::DisableAbusableAPIHandler>(lists.disable_abusable_api, config.disable_abusable_api));
  // Takes the pool at construction, so the services must already have their database pool when the
  // chain is built.
  server.add_handler(std::make_shared<Routing::AuthHandler>(lists.auth, services.database_pool(), config.hmac_key));
  server.add_handler(std::make_shared<Routing::DenyFrame>(lists.deny_frame));
  auto assets = std::make_shared<Http::StaticAssetsHandler>("assets");
  // Has to come before the handler is added, since the move below leaves this pointer empty.
  assets->preload();
  server.add_handler(std::move(assets));
}

}  // namespace

void configure_web_server(Http::Server& server, const Config& config, Process::Services& services) {
  server.settings().services = &services;
  // The common request filter runs before every routed request's action.
  server.before_all("/*",
                    Pipeline::common_request_filter(server.settings(), services, companion_public_origins(config)));
  Routing::register_all(server, config);
  server.error(404, not_found_handler);
  server.error(500, server_error_handler);
  server.excluded_error(404, api_not_found);
  server.excluded_error(500, api_server_error);
  server.excluded_error(503, api_unavailable);
  // PostgreSQL out of reach: every page and API answer waits for it, so the client is asked to
  // come back rather than shown a crash.
  // The same for password hashing's queue when full.
  server.unavailable_when([](const std::exception& error) {
    // The pointer form of the cast gives null on a mismatch instead of throwing, and it also
    // accepts types derived from these two.
    return dynamic_cast<const Pg::ConnectionError*>(&error) || dynamic_cast<const Core::QueueFull*>(&error);
  });
  server.error(503, unavailable_handler);

  Http::Settings& settings = server.settings();
  settings.powered_by_header = false;
  const Routing::RouteFilters lists = Routing::RouteFilters::build();
  add_chain_handlers(server, config, services, lists);
  // Paths on this list get the excluded_error answers registered above instead of the pages.
  server.exception_exclude() = lists.exception;
  settings.logger = services.logger;
  settings.app_name = "Pavona";
  settings.limits.max_connections = static_cast<std::size_t>(config.max_connections);
  settings.limits.queue_timeout = std::chrono::seconds(config.queue_timeout);
  if (!settings.env_from_environment) settings.env = "production";

  if (config.socket_binding)
    settings.socket_binding = Http::SocketBinding{config.socket_binding->path, config.socket_binding->permissions};
  // Holds config by reference until the server binds. Host and port are tested separately: with
  // only port 8080 given on the command line, 8080 stays and the host comes from config.
  settings.before_bind = [&config](Http::Server& bound) {
    Http::Settings& s = bound.settings();
    if (s.host_binding == kDefaultBindHost) s.host_binding = config.host_binding;
    if (s.port == kDefaultPort) s.port = config.port;
  };
}

}  // namespace Pavona::Startup
