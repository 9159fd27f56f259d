/*
 * Guards the routes of its list: a request must prove an account before the handlers behind it
 * run. call() lets other requests through, runs authenticate() and then the rest of the chain, and
 * turns most exceptions from either into a 403 JSON answer. authenticate() gets a session and its
 * scopes from a token or from the cookie, then resolves the session to an email and the email to a
 * user. The results go into the request's state, where later handlers find them.
 */
#include "server/routing/auth_handler.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/utf8.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/core/blocking_queue.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/web/cookie.hpp"
#include "server/base/web/request_site.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/web/http/context.hpp"

#include <boost/json/object.hpp>

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace Pavona::Routing {

namespace {

constexpr std::string_view kBearer = "Bearer ";

std::string_view text_of(const boost::json::string& s) { return {s.data(), s.size()}; }

bool applies(const Http::RouteList& list, Http::Context& ctx) {
  const Http::Request& request = ctx.request();
  return list.applies(request.method(), request.path());
}

bool safe_method(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

// The common result of both kinds of credentials; from here on authenticate() treats them alike.
struct Authenticated {
  std::vector<std::string> scopes;
  std::string session;
};

// `header` is taken by value so that it lives in the coroutine's frame, because `text` is a view
// into it.
Core::Task<Authenticated> by_token(Pg::Pool& db, const Http::Request& request, std::string header,
                                   const std::string& key) {
  std::string_view text = header;
  if (text.starts_with(kBearer)) text.remove_prefix(kBearer.size());
  // The limit applies to the still encoded text, after "Bearer " is cut off, so an oversized token
  // is turned away before any decoding or parsing.
  if (text.size() > Users::kMaxTokenSize)
    throw Json::ParseError("token longer than " + std::to_string(Users::kMaxTokenSize) + " bytes", 1, 1,
                           Users::kMaxTokenSize);
  boost::json::object token = Json::parse_object(Percent::form_decode(text));
  const boost::json::value* session_value = token.if_contains("session");
  if (session_value == nullptr) throw Json::MissingMember("session");
  if (!session_value->is_string()) throw Json::TypeError("session", boost::json::kind::string, session_value->kind());
  // A session that form-decoding changes differs from the token's own and is refused as an
  // erroneous token by the checks below.
  std::string session = Percent::form_decode(text_of(session_value->get_string()));
  // The token is moved away here, which is why `session` was copied out of it first.
  Users::AcceptedToken accepted = co_await Users::validate_request(
      db, std::move(token), session, std::string(request.method()), std::string(request.path()), key);
  co_return Authenticated{std::move(accepted.scopes), std::move(session)};
}

}  // namespace

Core::Task<void> AuthHandler::call(Http::Context& ctx) {
  if (!applies(only_, ctx)) {
    co_await call_next(ctx);
    co_return;
  }
  // C++ does not allow co_await inside a catch block, so the failure is stored and the answer is
  // sent after the try.
  std::exception_ptr failure;
  std::optional<std::string> message;
  try {
    co_await authenticate(ctx);
    co_await call_next(ctx);
  } catch (const Pg::Error&) {
    throw;  // the server's failure, no refusal: the exception handler answers 503 (out of reach) or 500
  } catch (const Core::QueueFull&) {
    throw;  // the server is too busy just now: 503
  } catch (const std::exception& e) {
    failure = std::current_exception();
    // An empty text leaves `message` unset, which is written as null. The text may quote bytes of
    // the request, so it is made valid UTF-8 before it goes into JSON.
    if (*e.what() != '\0') message = Json::valid_utf8(e.what());
  }
  if (!failure) co_return;
  Http::Response& response = ctx.response();
  // Once the headers are out the status can no longer become 403, so the exception goes on to the
  // handlers in front.
  if (response.headers_sent() || response.closed()) std::rethrow_exception(failure);
  response.set_content_type("application/json");
  response.set_status(403);
  std::string body;
  {
    // The inner block destroys the object and the builder before `body` is written out.
    Json::Builder json(body);
    auto root = json.object();
    json.field("error", message);
  }
  response.write(body);
  co_await response.close();
}

Core::Task<void> AuthHandler::authenticate(Http::Context& ctx) {
  const Http::Request& request = ctx.request();
  Authenticated authenticated;
  // The header takes precedence: a bad token throws and does not fall back to the cookie.
  if (std::optional<std::string> header = request.headers().joined("Authorization")) {
    authenticated = co_await by_token(db_, request, std::move(*header), hmac_key_);
  } else if (std::optional<std::string_view> sid = Web::cookie_value(request.headers(), "SID")) {
    // Sessions with this prefix belong to API tokens; as a cookie one would get the ":*" scope
    // below in place of the token's own scopes.
    if (sid->starts_with(Users::kTokenSessionPrefix)) throw InfoException("Cannot use token as SID");
    if (!safe_method(request.method()) && Web::is_cross_site(request.headers()))
      throw InfoException("Cross-site request refused");
    authenticated.scopes.emplace_back(":*");
    authenticated.session = std::string(*sid);
  } else {
    throw InfoException("Request must be authenticated");
  }
  std::optional<std::string> email = co_await Database::SessionIDs::select_email(db_, authenticated.session);
  // An unknown session gets the same message as missing credentials.
  if (!email) throw InfoException("Request must be authenticated");
  User user = co_await Database::Users::select_existing(db_, *email);
  // The state is filled in after the last check, so a refused request leaves none of these fields
  // set.
  Users::state_of(ctx).scopes = std::move(authenticated.scopes);
  Users::state_of(ctx).user = std::move(user);
  Users::state_of(ctx).session = std::move(authenticated.session);
}

}  // namespace Pavona::Routing
