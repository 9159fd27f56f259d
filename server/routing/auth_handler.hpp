#pragma once
// The authentication of the signed-in JSON API ("/api/v1/auth/*", the handler's route list).
// A request proves its account either with an API token in "Authorization" (optionally after
// "Bearer "; form-encoded JSON, see server/content/users/tokens.hpp) or with the browser session
// cookie "SID". Token checks run in this order: expiry, session, scope, signature, nonce, so a
// token that lacks the scope is "Invalid scope" even when its signature is also wrong.
//
// On success the context holds, for the handlers behind:
//   "scopes"  std::vector<std::string>  the token's scopes; {":*"} for a cookie session
//   "user"    Pavona::User              the signed-in account
//   "session" std::string               the token's session, or the cookie's value
//
// Every failure, the handler's own and any raised behind it before the headers went out,
// answers 403 "application/json" {"error":<message>} (null for an empty message). The
// handler's messages: "Request must be authenticated" (no credentials, or an unknown
// session), "Cannot use token as SID", "Token is expired, please try again", "Erroneous
// token" (a session that changes under form-decoding; an unknown, expired or used nonce),
// "Invalid scope", "Invalid signature", "Arithmetic overflow" (an expiry beyond 32 bits),
// "Missing hash key: "<member>"", a JSON parse or type error's text, and "Cross-site request
// refused" (below). A failure after the headers went out passes on unchanged, and so do the
// server's own failures, which are no refusal of the request: the database's (Pg::Error; out of
// reach, its pool's checkout time-out included, is 503) and a full password queue
// (Core::QueueFull, 503).
//
// A cookie is sent by the browser whatever page asks, so a cookie session accepts the unsafe
// methods (all but GET, HEAD and OPTIONS) only from its own site: "Sec-Fetch-Site" must be
// "same-origin" or "none" when sent, otherwise an "Origin" must name the request's own host
// ("Host" or "X-Forwarded-Host"), otherwise a "Referer" must be an address on it. A request that
// sends none of them (not a browser) passes. Token
// requests carry their proof in a header no other site can set and are not checked.
#include "server/web/http/handler.hpp"
#include "server/web/http/route_list.hpp"

#include <string>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Routing {

class AuthHandler : public Http::Handler {
 public:
  // `db` must outlive the handler.
  AuthHandler(Http::RouteList only, Pg::Pool& db, std::string hmac_key)
      : only_(std::move(only)), db_(db), hmac_key_(std::move(hmac_key)) {}
  Core::Task<void> call(Http::Context& ctx) override;

 private:
  Core::Task<void> authenticate(Http::Context& ctx);

  Http::RouteList only_;
  Pg::Pool& db_;
  std::string hmac_key_;
};

}  // namespace Pavona::Routing
