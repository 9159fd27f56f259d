/*
 * Three small links of the handler chain, each of which asks its route list whether to act. They
 * either set a header and pass the request on, or write an answer and end the chain by not calling
 * the next handler.
 */
#include "server/routing/chain_handlers.hpp"

#include "lib/percent/percent.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"

#include <string_view>

namespace Pavona::Routing {

namespace {

bool route_applies(const Http::RouteList& list, Http::Context& ctx) {
  const Http::Request& request = ctx.request();
  return list.applies(request.method(), request.path());
}

bool names_nul(std::string_view path) {
  // The search for "%" saves decoding ordinary paths; "/a%00b" has one and decodes to a NUL.
  return path.find('%') != std::string_view::npos && Percent::decode(path).find('\0') != std::string::npos;
}

Core::Task<void> refuse_nul(Http::Context& ctx) {
  ctx.response().write(error_json_helper(ctx, 400, "Invalid parameters."));
  co_await ctx.response().close();
}

}  // namespace

Core::Task<void> APIHandler::call(Http::Context& ctx) {
  if (!route_applies(only_, ctx)) return call_next(ctx);
  // Set before the NUL check, so that the 400 answer carries the header too.
  ctx.response().set_trusted_header("Access-Control-Allow-Origin", "*");
  // The static files' handler further on would refuse it with a bare 400.
  if (names_nul(ctx.request().path())) return refuse_nul(ctx);
  return call_next(ctx);
}

Core::Task<void> DisableAbusableAPIHandler::call(Http::Context& ctx) {
  if (disabled_ && route_applies(only_, ctx)) return refuse(ctx);
  return call_next(ctx);
}

Core::Task<void> DisableAbusableAPIHandler::refuse(Http::Context& ctx) {
  Http::Response& response = ctx.response();
  response.set_content_type("application/json");
  response.set_status(403);
  response.write(R"({"error":"This API endpoint has been disabled by the administrator."})");
  co_await response.close();
}

Core::Task<void> DenyFrame::call(Http::Context& ctx) {
  // For an exclude list too, a true result means that the handler should act.
  if (route_applies(exclude_, ctx)) ctx.response().set_trusted_header("X-Frame-Options", "sameorigin");
  return call_next(ctx);
}

}  // namespace Pavona::Routing
