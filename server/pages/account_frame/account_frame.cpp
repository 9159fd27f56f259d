/*
 * Carries out the steps shared by the account pages: reading the request's account, session and
 * back target into one AccountRequest, refusing requests that lack a session or a valid form
 * token, and writing cookies, headers and the titled page. read_account_request comes first,
 * because most later steps take its result. A step that refuses throws Http::Halt with the
 * finished answer, so a handler's next line runs only when the step has passed.
 */
#include "server/pages/account_frame/account_frame.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/web/cookie.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/pipeline/form_tokens.hpp"
#include "server/web/pipeline/url_helpers.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Pavona::Frontend {

namespace {

using Html::Markup;
using Html::Writer;

// The pages whose GET sends a signed-out visitor to its back target (signed_in_user).
constexpr std::string_view kSignedInPages[] = {"/change_password",      "/clear_watch_history", "/data_control",
                                               "/delete_account",       "/feed/history",        "/feed/subscriptions",
                                               "/subscription_manager", "/token_manager"};

// Whether the local address `target` (a path and query) is one of those pages.
bool signed_in_page(std::string_view target) {
  // Cuts off the query: "/token_manager?a=1" is compared as "/token_manager", and without a "?"
  // the whole target is kept. The match is exact, so a trailing slash makes it a different path.
  const std::string_view path = target.substr(0, target.find('?'));
  return std::find(std::begin(kSignedInPages), std::end(kSignedInPages), path) != std::end(kSignedInPages);
}

// When the browser is told a cookie expired: long past, so no clock skew brings it back.
std::chrono::system_clock::time_point expired() {
  using namespace std::chrono;
  return sys_days{year{1990} / January / 1};
}

// With no name in `only` this covers every cookie of the request, otherwise just those of that
// name. A name the browser sent twice is expired twice.
void expire_cookies(Http::Context& ctx, const std::optional<std::string_view>& only) {
  Http::Response& response = ctx.response();
  for (const Web::RequestCookie& cookie : Web::request_cookies(ctx.request().headers())) {
    if ((only && cookie.name != *only) || !Web::is_token(cookie.name)) continue;
    Web::SetCookie gone;
    gone.name = cookie.name;
    if (Web::is_cookie_value(cookie.value)) gone.value = cookie.value;
    gone.expires = expired();
    // Added rather than set, since each cookie needs a Set-Cookie header of its own.
    response.add_header("Set-Cookie", gone.header_value());
  }
}

}  // namespace

AccountRequest read_account_request(Http::Context& ctx, std::string_view fallback, bool unroll) {
  AccountRequest request;
  request.locale = Users::preferences_of(ctx).locale;
  if (const User* user = Users::user_of(ctx)) {
    const std::string* sid = Users::found(Users::state_of(ctx).sid);
    // An account without a session id would leave later steps nothing to bind or check form tokens
    // with, so the request stops here.
    if (!sid) throw std::logic_error("A signed-in request without its session");
    request.user = user;
    request.sid = *sid;
  }
  request.back = get_referer(ctx, fallback, unroll);
  // Told by comparing values, so a request that names the fallback itself counts as not having
  // asked.
  request.back_asked = request.back != fallback;
  return request;
}

ReplyMode reply_mode(Http::Context& ctx, ReplyMode absent) {
  const std::optional<std::string_view> redirect = ctx.request().query().get("redirect");
  if (!redirect) return absent;
  // The match is exact: "redirect=" and "redirect=True" both give Json.
  return *redirect == "true" ? ReplyMode::Page : ReplyMode::Json;
}

const User& signed_in_user(Http::Context& ctx, const AccountRequest& request, ReplyMode mode) {
  if (request.user) return *request.user;
  if (mode == ReplyMode::Json) throw Http::Halt{Routing::error_json_helper(ctx, 403, "No such user")};
  // Example: a signed-out post whose back target is "/token_manager" goes to
  // "/login?referer=%2Ftoken_manager". A fallback is followed as it is, even when it is a listed
  // page, as "/subscription_manager" is for the token manager.
  const bool on_to_sign_in = request.back_asked && signed_in_page(request.back);
  throw Http::Halt{Http::redirect(ctx, on_to_sign_in ? with_back_target("/login", request) : request.back)};
}

std::string form_token(const Http::Context& ctx, const AccountRequest& request, std::string_view route) {
  if (!request.sid) return {};
  return Pipeline::form_token(ctx, *request.sid, route);
}

Core::Task<void> check_form_token(Http::Context& ctx, const AccountRequest& request, ReplyMode mode,
                                  Pipeline::TokenUse use) {
  const Web::QueryParams fields = form_fields(ctx);
  // A missing field stays nullopt, which the check can tell from a field posted empty.
  std::optional<std::string> token;
  if (std::optional<std::string_view> posted = fields.get("csrf_token")) token.emplace(*posted);
  co_await check_posted_token(ctx, request, std::move(token), mode, use);
}

Core::Task<void> check_posted_token(Http::Context& ctx, const AccountRequest& request, std::optional<std::string> token,
                                    ReplyMode mode, Pipeline::TokenUse use) {
  // Turns a failed check into the answer in the caller's mode. It holds `ctx` by reference, which
  // is fine because it is used only while this coroutine is awaited.
  auto refusal = [&ctx, mode](const std::exception& error) {
    if (mode == ReplyMode::Json) return Routing::error_json_helper(ctx, 400, error);
    return error_template_helper(ctx, 400, error);
  };
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<void> check = Pipeline::check_form_token(ctx, std::move(token), request.sid.value_or(""), use);
  // A failure inside the check is passed to `refusal`, and the answer it writes ends the action.
  // Without a session the check above runs against an empty session id.
  co_await Http::or_halt(std::move(check), refusal);
}

std::string refusal_page(Http::Context& ctx, const AccountRequest& request, int status, I18n::Key message) {
  return error_template_helper(ctx, status, translated(request.locale, message));
}

Web::QueryParams form_fields(Http::Context& ctx) { return Web::QueryParams::parse(ctx.request().body()); }

// The path must have no query of its own, since "?" is always appended. Form-encoding keeps the
// back target's own query inside the one value: "/feed/history?page=2" becomes
// "%2Ffeed%2Fhistory%3Fpage%3D2".
std::string with_back_target(std::string_view path, const AccountRequest& request) {
  std::string target(path);
  target += "?referer=";
  Percent::append_form_encoded(target, request.back);
  return target;
}

std::optional<std::string> cookie_domain(Http::Context& ctx) {
  const Config& config = CONFIG();
  // The forwarded host comes with the request, so it is used only when the configured list holds
  // exactly that string; a different letter case or an added port falls through to the configured
  // domain.
  if (const std::string* forwarded = Users::found(Users::state_of(ctx).forwarded_host)) {
    const std::vector<std::string>& alternatives = config.alternative_domains;
    if (std::find(alternatives.begin(), alternatives.end(), *forwarded) != alternatives.end()) return *forwarded;
  }
  return config.domain;
}

void expire_request_cookies(Http::Context& ctx) { expire_cookies(ctx, std::nullopt); }

void expire_request_cookie(Http::Context& ctx, std::string_view name) { expire_cookies(ctx, name); }

void forbid_storing(Http::Context& ctx) { ctx.response().set_header("Cache-Control", "no-store"); }

std::string titled_page(Http::Context& ctx, std::string_view locale, std::string_view view_name, I18n::Key title,
                        const Markup& view) {
  std::string heading = translated(locale, title).str();
  heading += " - Pavona";
  // Registered before render_layout and under the same view name, so that the layout can write the
  // title into the head. The lambda owns the heading, so it does not depend on this function's
  // locals.
  set_header_block(ctx, view_name,
                   [heading = std::move(heading)](Writer& out) { out.element("title", {}, Markup::trusted(heading)); });
  return render_layout(ctx, locale, view_name, view);
}

}  // namespace Pavona::Frontend
