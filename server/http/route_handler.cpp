/*
 * Ends the chain: runs the action of the route held by the context, or marks the context unrouted
 * when there is none.
 */
#include "server/http/route_handler.hpp"

#include "server/http/context.hpp"
#include "server/http/router.hpp"

namespace Pavona::Http {

Pavona::Core::Task<void> RouteHandler::call(Context& ctx) {
  const Route* route = ctx.route();
  if (!route) {
    ctx.mark_unrouted();
    co_return;
  }
  std::string body = co_await route->action(ctx);
  if (!body.empty()) ctx.response().write(body);
}

}  // namespace Pavona::Http
