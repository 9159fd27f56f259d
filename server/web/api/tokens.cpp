/*
 * Lists, grants and revokes the API tokens of the signed-in account. Registering reads a form or
 * JSON body into one Grant, checks its callback, then either hands it to the confirmation page or
 * lets token_answer store a new session and build the token. Listing and revoking address the
 * stored sessions together with the account's email. The actions rely on the request state having
 * been filled beforehand.
 */
#include "server/web/api/tokens.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/account_forms.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace Pavona::Routes::API::V1::Authenticated {

namespace {

using boost::json::kind;

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kJsonType = "application/json";

std::string_view text_of(const boost::json::string& s) { return {s.data(), s.size()}; }

// Both readers leave callback_url empty; register_token fills it once the text in callback has
// passed its checks. token_answer looks at callback_url alone, so a callback that was never parsed
// would cause no redirect.
struct Grant {
  std::vector<std::string> scopes;
  std::optional<std::string> callback;  // as sent
  std::optional<Web::Url> callback_url;
  std::optional<std::int64_t> expire;
};

Grant form_grant(std::string_view body) {
  Users::TokenGrantForm form = Users::read_token_grant_form(body);
  Grant grant;
  grant.scopes = std::move(form.scopes);
  grant.callback = std::move(form.callback);
  grant.expire = form.expire;
  return grant;
}

// Only "scopes" is compulsory, though its array may be empty. An absent or null "callbackUrl" or
// "expire" leaves the field unset, while a wrong type throws a Json error instead of a Refusal.
Grant json_grant(std::string_view body) {
  const boost::json::value parsed = Json::parse(body);
  if (!parsed.is_object()) throw Json::TypeError("body", kind::object, parsed.kind());
  const boost::json::object& object = parsed.get_object();
  Grant grant;
  const boost::json::value* scopes = object.if_contains("scopes");
  if (scopes == nullptr) throw Json::MissingMember("scopes");
  if (!scopes->is_array()) throw Json::TypeError("scopes", kind::array, scopes->kind());
  for (const boost::json::value& scope : scopes->get_array()) {
    if (!scope.is_string()) throw Json::TypeError("scopes", kind::string, scope.kind());
    grant.scopes.emplace_back(text_of(scope.get_string()));
  }
  if (const boost::json::value* callback = object.if_contains("callbackUrl"); callback && !callback->is_null()) {
    if (!callback->is_string()) throw Json::TypeError("callbackUrl", kind::string, callback->kind());
    grant.callback = std::string(text_of(callback->get_string()));
  }
  if (const boost::json::value* expire = object.if_contains("expire"); expire && !expire->is_null()) {
    // is_int64 tests the stored kind and converts nothing, so a number held as a double, such as
    // 3600.0, throws.
    if (!expire->is_int64()) throw Json::TypeError("expire", kind::int64, expire->kind());
    grant.expire = expire->get_int64();
  }
  return grant;
}

// Reached only when no confirmation is needed. The session is inserted before the token text is
// built, so a failed insert ends the request without handing out a token that names an unstored
// session.
Core::Task<std::string> token_answer(Http::Context& ctx, const Grant& grant) {
  Http::Response& response = ctx.response();
  response.set_content_type("application/json");
  const User& user = Users::required(Users::state_of(ctx).user, "user");
  const std::vector<std::string>& superset = Users::required(Users::state_of(ctx).scopes, "scopes");
  std::vector<std::string> granted;
  // Scopes beyond the request's own are dropped without an error. Asking for two when the superset
  // covers only the first yields a token with that one, and if none is covered a token with an
  // empty list is still issued.
  for (const std::string& scope : grant.scopes)
    if (Users::scopes_include_scope(superset, scope)) granted.push_back(scope);

  const std::string session = Users::new_token_session_id();
  co_await Database::SessionIDs::insert(ctx.services().database_pool(), session, user.email);
  const std::string text = Users::api_token(session, granted, grant.expire, CONFIG().hmac_key);
  if (!grant.callback_url) co_return text;

  Web::Url callback = *grant.callback_url;
  // The callback's existing query is parsed first so that its own parameters travel along with the
  // token instead of being overwritten by a new query.
  Web::QueryParams query = callback.query ? Web::QueryParams::parse(*callback.query) : Web::QueryParams();
  query.set("token", Percent::form_encode(text));
  callback.query = query.to_string();
  co_return Http::redirect(ctx, callback.text());
}

}  // namespace

Core::Task<std::string> get_tokens(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = Users::required(Users::state_of(ctx).user, "user");
  // Called for its check alone; the scopes themselves play no part in the listing.
  Users::required(Users::state_of(ctx).scopes, "scopes");
  std::vector<Database::SessionIDs::Session> sessions =
      co_await Database::SessionIDs::select_all(ctx.services().database_pool(), user.email);
  std::string body;
  {
    Json::Builder json(body);
    auto list = json.array();
    for (const Database::SessionIDs::Session& session : sessions) {
      auto item = json.object();
      json.field("session", session.session);
      // Rounds down to whole seconds: a session issued at 1000.9 s is listed as 1000.
      json.field("issued", std::chrono::floor<std::chrono::seconds>(session.issued.time_since_epoch()).count());
    }
  }
  co_return body;
}

// The first two calls discard their results and serve as preconditions, met before the body is
// read. No content type is set here, because token_answer sets its own and the page path is left
// to confirmation_page.
Core::Task<std::string> register_token(Http::Context& ctx, ConfirmationPage confirmation_page) {
  Users::required(Users::state_of(ctx).user, "user");
  Users::preferences_of(ctx);
  Http::Request& request = ctx.request();
  const std::optional<std::string> type = request.headers().joined("Content-Type");
  Grant grant;
  // The whole header value is compared, so "application/json; charset=utf-8" is refused here
  // although unregister_token accepts it. A missing header equals neither constant and falls
  // through to the same refusal.
  if (type == kFormType) {
    grant = form_grant(request.body());
  } else if (type == kJsonType) {
    grant = json_grant(request.body());
  } else {
    throw Http::Refusal(400, "Invalid or missing header 'Content-Type'");
  }
  // Clearing an empty callback before the check makes it behave like an absent one, so the token
  // is returned in the body and not through a redirect.
  if (grant.callback && grant.callback->empty()) grant.callback.reset();
  if (grant.callback) {
    if (!Web::is_safe_href(*grant.callback)) throw Http::Refusal(400, "Invalid callbackUrl");
    // Text that passes is_safe_href can still fail to parse; catching that gives both cases the
    // same 400.
    try {
      grant.callback_url = Web::Url::parse(*grant.callback);
    } catch (const std::invalid_argument&) {
      throw Http::Refusal(400, "Invalid callbackUrl");
    }
  }
  if (Users::state_of(ctx).sid.has_value()) {
    const Users::TokenGrantRequest request{grant.scopes, grant.callback_url, grant.expire};
    std::string page = co_await confirmation_page(ctx, request);
    co_return page;
  }
  std::string answer = co_await token_answer(ctx, grant);
  co_return answer;
}

Core::Task<std::string> unregister_token(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = Users::required(Users::state_of(ctx).user, "user");
  const std::vector<std::string>& scopes = Users::required(Users::state_of(ctx).scopes, "scopes");
  const std::string& own = Users::required(Users::state_of(ctx).session, "session");
  Http::Request& request = ctx.request();
  std::optional<std::string> named;
  const std::optional<std::string> type = request.headers().joined("Content-Type");
  // A prefix test lets parameters follow the media type. With another type, a body that is no
  // object, or a "session" that is absent or null, named stays empty and the request's own session
  // is revoked.
  if (type && type->starts_with(kJsonType)) {
    const boost::json::value parsed = Json::parse(request.body());
    if (parsed.is_object()) {
      if (const boost::json::value* session = parsed.get_object().if_contains("session");
          session && !session->is_null()) {
        if (!session->is_string()) throw Json::TypeError("session", kind::string, session->kind());
        named = std::string(text_of(session->get_string()));
      }
    }
  }
  const std::string session = named.value_or(own);
  const bool by_digest = Database::SessionIDs::is_digest(session);
  // The request's own session is held as an id, so it must be digested before it can be compared
  // with a digest. A client that sends back the digest of its own session is thus recognised and
  // needs no extra scope.
  const bool own_session = by_digest ? session == Database::SessionIDs::digest(own) : session == own;
  if (!own_session && !Users::scopes_include_scope(scopes, "GET:tokens"))
    throw Http::Refusal(400, "Cannot revoke session " + session);
  if (by_digest) {
    co_await Database::SessionIDs::delete_digest(ctx.services().database_pool(), session, user.email);
  } else {
    co_await Database::SessionIDs::delete_(ctx.services().database_pool(), session, user.email);
  }
  ctx.response().set_status(204);
  co_await ctx.response().close();
  co_return std::string();
}

}  // namespace Pavona::Routes::API::V1::Authenticated
