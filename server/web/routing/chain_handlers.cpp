/*
 * Links of a handler chain that match the request's method and path against a route list, then set
 * a response header or refuse the request. Headers are set before call_next(), so they are in
 * place when a later handler writes its answer.
 */
#include "server/web/routing/chain_handlers.hpp"

#include "server/web/http/context.hpp"

namespace Pavona::Routing {

namespace {

bool route_applies(const Http::RouteList& list, Http::Context& ctx) {
  const Http::Request& request = ctx.request();
  return list.applies(request.method(), request.path());
}

}  // namespace

Core::Task<void> APIHandler::call(Http::Context& ctx) {
  if (route_applies(only_, ctx)) ctx.response().set_trusted_header("Access-Control-Allow-Origin", "*");
  return call_next(ctx);
}

Core::Task<void> DisableAbusableAPIHandler::call(Http::Context& ctx) {
  // Refusing ends the chain: call_next() is not reached, so no later handler runs.
  if (disabled_ && route_applies(only_, ctx)) return refuse(ctx);
  return call_next(ctx);
}

Core::Task<void> DisableAbusableAPIHandler::refuse(Http::Context& ctx) {
  Http::Response& response = ctx.response();
  // Type and status come before the body is written.
  response.set_content_type("application/json");
  response.set_status(403);
  response.write(R"({"error":"This API endpoint has been disabled by the administrator."})");
  co_await response.close();
}

Core::Task<void> DenyFrame::call(Http::Context& ctx) {
  if (route_applies(exclude_, ctx)) ctx.response().set_trusted_header("X-Frame-Options", "sameorigin");
  return call_next(ctx);
}

}  // namespace Pavona::Routing
