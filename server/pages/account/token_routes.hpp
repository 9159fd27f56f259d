#pragma once
// Granting API tokens to other programs, and the token manager that lists and revokes the
// account's sessions. They follow the account frame (server/pages/account_frame/account_frame.hpp).
//
// GET "/authorize_token?scopes=<a,b,...>[&callback_url=<address>][&expire=<seconds>]": without a
// session a redirect to "/login?referer=" and the request target path-segment-encoded; else the
// form asking to authorise a token for the scopes (split at every comma; empty pieces count),
// posting to POST "/authorize_token" with the token scope ":authorize_token". An expiry that
// is no 32-bit number is left out. A callback that Users::usable_token_callback refuses is 400.
//
// POST "/authorize_token" (form: "csrf_token", "scopes[N]", "callbackUrl", "expire"): without a
// session a redirect to the back target; a cross-site form or refused token 403 or 400; a
// refused callback 400, before anything is stored. Then a new session "v1:..." of the account
// is stored and its API token made (Users::api_token, the scopes in the order posted). With a
// "callbackUrl" (even an empty one) the browser is redirected there with the token and the
// user id (Users::token_callback_target); without one the token is shown. Neither answer may be
// stored by a cache.
//
// The answer to a token registration of the JSON API (POST "/api/v1/auth/tokens/register")
// from a browser session: the form asking to authorise `grant`, in the language of the
// session's preferences, with a single-use form token for the session posting it to
// "/authorize_token". The route table hands it to the registration.
//
// GET "/token_manager": without a session a redirect to the back target (fallback
// "/subscription_manager"); else the account's sessions, newest first, each by the digest of
// its id (the only form stored), its age, and a form revoking it; the current browser's row
// is marked "deleted".
//
// POST "/token_ajax?action=revoke_token&session=<digest or id>[&redirect=...]" (form:
// "csrf_token"): answers as the JSON mode asks (Frontend::reply_mode). Without a session a
// redirect (JSON: 403 "No such user"); a cross-site form or refused token 403 or 400; an
// action other than "revoke_token" 400 {"error":"Unsupported action <action>"} in JSON
// whatever the mode; no session named 400. Then the named session is deleted when it is one of
// the account's (another account's is left alone, answered alike), and the browser redirected
// to the back target (JSON: "{}").
#include "server/base/core/task.hpp"
#include "server/content/users/account_forms.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Account {

Core::Task<std::string> get_authorize_token(Http::Context& ctx);
Core::Task<std::string> post_authorize_token(Http::Context& ctx);
Core::Task<std::string> confirm_token_grant(Http::Context& ctx, const Users::TokenGrantRequest& grant);
Core::Task<std::string> token_manager(Http::Context& ctx);
Core::Task<std::string> token_ajax(Http::Context& ctx);

}  // namespace Pavona::Routes::Account
