#pragma once
// The server's route table: every method and path the server answers, one row each, with the
// handler that answers it and what that handler reads of a request body. The pages come first,
// then the media routes, the JSON API under "/api/v1" and last the routes not built yet.
//
// Each row's action is registered behind the check of its senders (site_rule.hpp) and with the
// answers of its family to its failures (failure_answers.hpp), the check's refusal among them.
//
// A row without a handler is a route not built yet: it is not registered, so its path is
// answered as no route is. The user notification rows exist only when
// `enable_user_notifications` is on.
#include "server/routing/asked_params.hpp"
#include "server/routing/failure_answers.hpp"
#include "server/routing/site_rule.hpp"
#include "server/web/http/router.hpp"

#include <span>
#include <string>
#include <string_view>

namespace Pavona {

struct Config;

namespace Http {
class Server;
}

namespace Routing {

// A route's handler (see Http::RouteAction).
using Handler = Core::Task<std::string> (*)(Http::Context&);

struct RouteRow {
  std::string_view method;
  std::string_view path;
  Handler handler = nullptr;  // none: not built yet
  Http::RequestBody body = {};
  // Which answers its failures get (failure_answers.hpp): the pages', the media routes' or the
  // JSON API's.
  RouteFamily family = RouteFamily::Page;
  bool only_with_notifications = false;
  bool uploads = false;  // the body may be as long as the configured `max_upload_size`
  // Who may send the request (site_rule.hpp), checked on the request's head, before its body
  // is read, and again before the action. A row with a head check of its own (body.check_head)
  // makes the sender check its first step itself.
  SiteRule site = SiteRule::ByMethod;
};

// A row's action as it is registered: its handler behind the check of its senders and of the
// values it hands on to the platform (asked_params.hpp), whose refusals (Http::Refusal) the row's
// family answers like any failure of the handler.
struct CheckedAction {
  Handler handler;
  SiteRule site;
  std::span<const AskedParam> asked = {};
  RouteFamily family = RouteFamily::Page;
  Core::Task<std::string> operator()(Http::Context& ctx) const;
};

// GET /view_all_playlists, the old address of the list of playlists: to "/feed/playlists".
Core::Task<std::string> view_all_playlists(Http::Context& ctx);

// POST /api/v1/auth/tokens/register: the JSON API's token registration, which answers a
// browser session with the account pages' page asking to confirm the grant.
Core::Task<std::string> register_token(Http::Context& ctx);

// All rows, in registration order.
std::span<const RouteRow> route_rows();

// Registers, in table order, every row that has a handler and that `config` keeps. Throws
// std::invalid_argument as Router::add does.
void register_all(Http::Server& server, const Config& config);

}  // namespace Routing
}  // namespace Pavona
