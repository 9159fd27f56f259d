#include "server/web/http/route_handler.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/router.hpp"

#include <utility>

namespace Pavona::Http {

Pavona::Core::Task<void> RouteHandler::call(Context& ctx) {
  const Route* route = ctx.route();
  if (!route) {
    ctx.mark_unrouted();
    co_return;
  }
  const bool body_read = co_await ctx.read_body();
  if (!body_read) co_return;
  std::string body;
  try {
    body = co_await route->action(ctx);
  } catch (Halt& halt) {
    body = std::move(halt.body);
  } catch (const std::exception& error) {
    std::optional<std::string> answer;
    if (route->answer_failure) answer = route->answer_failure(ctx, error);
    if (!answer) throw;
    body = std::move(*answer);
  }
  if (!body.empty()) ctx.response().write_owned(std::move(body));
}

}  // namespace Pavona::Http
