/*
 * Runs a matched route in a fixed order: head check, body read, action, one write of the resulting
 * text. A failure of the check or the action is held and turned into a body afterwards, so both
 * are answered alike.
 */
#include "server/web/http/route_handler.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/router.hpp"

#include <exception>
#include <utility>

namespace Pavona::Http {

namespace {

// The body `route` answers `failure` with: a Halt's own, or its failure answer's; any other
// failure is thrown on.
std::string failure_body(Context& ctx, const Route& route, std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (Halt& halt) {
    return std::move(halt.body);
  } catch (const std::exception& error) {
    std::optional<std::string> answer;
    if (route.answer_failure) answer = route.answer_failure(ctx, error);
    // Rethrows the original exception with its own type; one not derived from std::exception
    // matches neither catch and passes on too.
    if (!answer) throw;
    return std::move(*answer);
  }
}

}  // namespace

Pavona::Core::Task<void> RouteHandler::call(Context& ctx) {
  const Route* route = ctx.route();
  if (!route) {
    ctx.mark_unrouted();
    co_return;
  }
  std::exception_ptr failure;
  if (route->body.check_head) {
    try {
      co_await route->body.check_head(ctx);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  std::string body;
  if (!failure) {
    // Outside the try blocks, so an exception from the read itself does not reach the route's
    // failure answer.
    const bool body_read = co_await ctx.read_body();
    if (!body_read) co_return;
    try {
      body = co_await route->action(ctx);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) body = failure_body(ctx, *route, std::move(failure));
  if (!body.empty()) ctx.response().write_owned(std::move(body));
}

}  // namespace Pavona::Http
