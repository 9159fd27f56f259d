#pragma once
// The frame that the account, preference and feed pages share. A handler reads the request
// once (read_account_request): the request's preferences with their locale, the signed-in
// account and its session when there is one, and the back target, the local page to return the
// browser to. It then uses the steps below, each of which either gives what the handler asked
// for or ends the route action with its answer (Http::Halt, server/web/http/halt.hpp):
//
//   Frontend::AccountRequest request = Frontend::read_account_request(ctx, "/");
//   const User& user = Frontend::signed_in_user(ctx, request);    // else 302 back
//   co_await Frontend::check_form_token(ctx, request);            // else 403 or 400
//   ... read the other fields, change what the form asks ...
//   co_return Http::redirect(ctx, request.back);
//
// Forms that a page script also sends answer in JSON when asked (reply_mode). Refused input is
// an error page (error_template_helper) with the status the handler names.
#include "server/base/core/task.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/kit/html.hpp"
#include "server/web/pipeline/form_tokens.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

// How a form's answers are written: a page or redirect, or JSON for a page script.
enum class ReplyMode { Page, Json };

struct AccountRequest {
  std::string locale;              // of the request's preferences: every text of the answer
  const User* user = nullptr;      // the signed-in account, the request state's own (no copy)
  std::optional<std::string> sid;  // its session (present with `user`)
  std::string back;                // the back target, a local path with its query
  bool back_asked = false;         // the request named the back target (it is not the fallback)
};

// Reads, in this order, the request state values "preferences" (required), "user" and "sid" (both
// optional), then the back target: get_referer (server/web/pipeline/url_helpers.hpp) with
// `fallback`, nested "referer" parameters unrolled unless `unroll` is false. A request without
// preferences, or with a "user" but no "sid", is an internal error: std::out_of_range and
// std::logic_error.
AccountRequest read_account_request(Http::Context& ctx, std::string_view fallback, bool unroll = true);

// The reply mode a script-driven form asks for with the query parameter "redirect": exactly
// "true" is Page, any other value Json, and no parameter `absent`.
ReplyMode reply_mode(Http::Context& ctx, ReplyMode absent = ReplyMode::Page);

// The signed-in account. Without one the action ends: a redirect (302) to the back target, or
// in Json mode 403 {"error":"No such user"}. A back target the request named that is itself one
// of the pages that send a signed-out visitor back would send the browser on, and back again
// when that page's own back target is where it came from: the redirect goes to the sign-in page
// instead, with the back target as its own ("/login?referer=" + the back target).
const User& signed_in_user(Http::Context& ctx, const AccountRequest& request, ReplyMode mode = ReplyMode::Page);

// The token of a form the signed-in session may post to POST /`route`: signed for the session's
// digest with the single scope ":" + route (any method), valid Pipeline::kFormTokenLifetime,
// usable more than once. Empty without a session.
std::string form_token(const Http::Context& ctx, const AccountRequest& request, std::string_view route);

// The body's "csrf_token" (none when absent) checked by
// Users::validate_request for the request's session, method and path. A refused token ends the
// action with status 400: the error page of the check's failure (its message, or the crash
// page for an error other than the check's own), or in Json mode its error object. Nothing but
// this step is guarded here; read the other fields after it. With Pipeline::TokenUse::Once
// only the form's own single-use token passes.
Core::Task<void> check_form_token(Http::Context& ctx, const AccountRequest& request, ReplyMode mode = ReplyMode::Page,
                                  Pipeline::TokenUse use = Pipeline::TokenUse::Any);

// The same check of a token the form sent otherwise (a multipart body's field).
Core::Task<void> check_posted_token(Http::Context& ctx, const AccountRequest& request, std::optional<std::string> token,
                                    ReplyMode mode = ReplyMode::Page, Pipeline::TokenUse use = Pipeline::TokenUse::Any);

// The error page of refused input: `status` and the translation of `message`.
std::string refusal_page(Http::Context& ctx, const AccountRequest& request, int status, I18n::Key message);

// The fields of the request's form-encoded body.
Web::QueryParams form_fields(Http::Context& ctx);

// `path` + "?referer=" + the back target form-encoded: a form action or link that carries the
// back target on to the next request.
std::string with_back_target(std::string_view path, const AccountRequest& request);

// Sends every cookie the request carried back, with its name and value and the expiry
// 1990-01-01 00:00:00 UTC, so the browser drops it; no other attribute. A pair whose name is
// no token is left out and a value that is no cookie value is sent empty: neither could be
// written into a header as it came.
void expire_request_cookies(Http::Context& ctx);
// The same for the cookies of one name only.
void expire_request_cookie(Http::Context& ctx, std::string_view name);

// The Domain of a cookie the answer sets: the X-Forwarded-Host value (the request state value
// "header_x-forwarded-host") when the configured `alternative_domains` hold it, else the
// configured `domain`, which may be none.
std::optional<std::string> cookie_domain(Http::Context& ctx);

// Asks browsers and caches not to keep the answer ("Cache-Control: no-store"): for pages that
// carry a password or a token.
void forbid_storing(Http::Context& ctx);

// The page inside the layout, the view registered under `view_name` with the title
// "<translation of title> - Pavona" in `locale`.
std::string titled_page(Http::Context& ctx, std::string_view locale, std::string_view view_name, I18n::Key title,
                        const Html::Markup& view);

}  // namespace Pavona::Frontend
