/*
 * Handles the granting, listing and revoking of API tokens, each of which is backed by a session
 * row of the account. A grant runs in two requests: the form is shown with a single-use form
 * token, and its post spends that token, stores a new session and makes the API token from it. The
 * manager page lists the stored sessions by digest, and its forms post back to the revoking
 * action. The handlers that take a post check the session first, then the form token, and touch
 * the database only after both have passed.
 */
#include "server/pages/account/token_routes.hpp"

#include "server/base/process/services.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/account_forms.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/tokens.hpp"
#include "server/pages/account/token_manager_view.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/grant/token_grant.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/pipeline/form_tokens.hpp"

#include <optional>
#include <vector>

namespace Pavona::Routes::Account {

namespace {

using Frontend::AccountRequest;

constexpr std::string_view kTokenManagerView = "user/token_manager";

// The scopes of "a,,b": "a", "", "b"; none without the parameter.
std::vector<std::string> listed_scopes(const std::optional<std::string_view>& list) {
  std::vector<std::string> scopes;
  if (!list) return scopes;
  std::string_view rest = *list;
  // For "a,,b" the first comma is at 1, giving "a" and leaving ",b"; the next is at 0, giving ""
  // and leaving "b"; with no comma left, substr takes the whole rest and the loop ends. An empty
  // parameter therefore gives one empty scope, not an empty list.
  for (;;) {
    const std::size_t comma = rest.find(',');
    scopes.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return scopes;
}

}  // namespace

Core::Task<std::string> get_authorize_token(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  // The visitor is sent to sign in with this request's own target as the back target, so the
  // scopes and callback asked for are not lost. signed_in_user would redirect to the request's
  // back target instead.
  if (!request.user) {
    co_return Http::redirect(ctx, "/login?referer=" + Users::path_segment_encoded(ctx.request().target()));
  }
  const Web::QueryParams& query = ctx.request().query();
  Frontend::TokenGrantRequest grant;
  grant.scopes = listed_scopes(query.get("scopes"));
  // No callback leaves the grant without one, and the finished token is then shown on a page; a
  // callback that is given but unusable is refused before any form appears.
  if (std::optional<std::string_view> callback = query.get("callback_url")) {
    grant.callback = Users::usable_token_callback(*callback);
    if (!grant.callback) co_return Frontend::refusal_page(ctx, request, 400, "token_callback_refused");
  }
  if (std::optional<std::string_view> expire = query.get("expire")) grant.expire = Users::read_token_expiry(*expire);
  // A grant's form is good for one grant: a copy posted again makes no second token.
  std::string token;
  if (request.sid) token = co_await Pipeline::single_use_form_token(ctx, *request.sid, "authorize_token");
  co_return Frontend::token_grant_page(ctx, request.locale, Frontend::token_grant_form(request.locale, grant, token));
}

Core::Task<std::string> post_authorize_token(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const User& user = Frontend::signed_in_user(ctx, request);
  // Only the grant's own form grants: the token every page carries would let any script on a
  // page make tokens.
  co_await Frontend::check_form_token(ctx, request, Frontend::ReplyMode::Page, Pipeline::TokenUse::Once);
  // Set ahead of the branches below, because the redirect and the result page both carry the
  // token.
  Frontend::forbid_storing(ctx);
  const Users::TokenGrantForm form = Users::read_token_grant_form(ctx.request().body());
  std::optional<Web::Url> callback;
  if (form.callback) {
    // Checked again although the form was shown only for a usable callback: this value comes from
    // the posted body and need not be the one the form was made with.
    callback = Users::usable_token_callback(*form.callback);
    if (!callback) co_return Frontend::refusal_page(ctx, request, 400, "token_callback_refused");
  }
  const std::string session = Users::new_token_session_id();
  // The session is stored before its token is made, so an insert that throws ends the action
  // without handing out a token that has no row behind it.
  co_await Database::SessionIDs::insert(ctx.services().database_pool(), session, user.email);
  const std::optional<std::int64_t> expire = form.expire;
  const std::string token = Users::api_token(session, form.scopes, expire, ctx.services().hmac_key);
  if (callback) co_return Http::redirect(ctx, Users::token_callback_target(*callback, token, user.email));
  co_return Frontend::token_grant_page(ctx, request.locale, Frontend::token_grant_result(request.locale, token));
}

// Needs a browser session in the request state, since the form token is bound to its id. The token
// is single-use and made for "authorize_token" because the form posts to post_authorize_token,
// which accepts no other kind. No back target is read, as the form does not return to one.
Core::Task<std::string> confirm_token_grant(Http::Context& ctx, const Users::TokenGrantRequest& grant) {
  const std::string locale = Users::preferences_of(ctx).locale;
  const std::string sid = Users::required(Users::state_of(ctx).sid, "sid");
  const std::string csrf_token = co_await Pipeline::single_use_form_token(ctx, sid, "authorize_token");
  co_return Frontend::token_grant_page(ctx, locale, Frontend::token_grant_form(locale, grant, csrf_token));
}

Core::Task<std::string> token_manager(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/subscription_manager");
  const User& user = Frontend::signed_in_user(ctx, request);
  Frontend::TokenManagerPage page;
  page.sessions = co_await Database::SessionIDs::select_all(ctx.services().database_pool(), user.email);
  // The rows hold digests, so the browser's id has to be digested too; the plain id would match
  // none of them.
  if (request.sid) page.current = Database::SessionIDs::digest(*request.sid);
  page.preferences_href = Frontend::with_back_target("/preferences", request);
  // Both request state values are optional: a missing one leaves its field empty and the page is
  // still shown.
  if (const std::string* current_page = Users::found(Users::state_of(ctx).current_page))
    page.current_page = *current_page;
  if (const std::string* csrf_token = Users::found(Users::state_of(ctx).csrf_token)) page.csrf_token = *csrf_token;
  co_return Frontend::titled_page(ctx, request.locale, kTokenManagerView, "Token manager",
                                  Frontend::token_manager_view(request.locale, page));
}

Core::Task<std::string> token_ajax(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  // Read before the checks below, since it decides whether they refuse with a page or redirect, or
  // with JSON.
  const Frontend::ReplyMode mode = Frontend::reply_mode(ctx);
  const User& user = Frontend::signed_in_user(ctx, request, mode);
  co_await Frontend::check_form_token(ctx, request, mode);
  const Web::QueryParams& query = ctx.request().query();
  // A missing action becomes the empty string and is refused like an unknown one.
  const std::string action(query.get("action").value_or(""));
  if (action != "revoke_token") co_return Routing::error_json_helper(ctx, 400, "Unsupported action " + action);
  const std::optional<std::string_view> session = query.get("session");
  if (!session) {
    if (mode == Frontend::ReplyMode::Json)
      co_return Routing::error_json_helper(ctx, 400,
                                           Frontend::translated(request.locale, "token_session_missing").str());
    co_return Frontend::refusal_page(ctx, request, 400, "token_session_missing");
  }
  // The manager names sessions by the digests the table keeps; a script may name its own id.
  if (Database::SessionIDs::is_digest(*session)) {
    // Both branches pass the account's user id along with the session, which confines the deletion
    // to the signed-in account's own rows.
    co_await Database::SessionIDs::delete_digest(ctx.services().database_pool(), *session, user.email);
  } else {
    co_await Database::SessionIDs::delete_(ctx.services().database_pool(), *session, user.email);
  }
  if (mode == Frontend::ReplyMode::Page) {
    // This browser's own session is gone with it: the token manager would send it on, signed out.
    const bool own =
        request.sid && (*session == *request.sid || *session == Database::SessionIDs::digest(*request.sid));
    // The request may have named the session by id or by digest, so both forms are compared with
    // the browser's own. If it was that one, the browser goes to the sign-in page, which gets the
    // back target to carry on; otherwise it goes straight back.
    co_return Http::redirect(ctx, own ? Frontend::with_back_target("/login", request) : request.back);
  }
  ctx.response().set_content_type("application/json");
  co_return std::string("{}");
}

}  // namespace Pavona::Routes::Account
