#pragma once
// The signed-in API's management of API tokens, behind the authentication handler (which
// leaves "user", "scopes" and "session" in the context). A token names a session of the
// account (a row of session_ids) and the scopes it grants; only the session is stored, so
// revoking it makes every token that names it useless.
//
// GET /api/v1/auth/tokens
//   [{"session":<digest of the session id>,"issued":<Unix seconds>}, ...], newest first. The
//   table keeps only digests of session ids, so a digest stands for each session here.
// POST /api/v1/auth/tokens/register
//   Content-Type exactly "application/x-www-form-urlencoded" or "application/json", else 400
//   {"error":"Invalid or missing header 'Content-Type'"}. Form: the scopes are the values of
//   the fields named "scopes[<digits>]" (names in the order they first appear), "callbackUrl" the first value, "expire"
//   a 32-bit decimal (none when it does not read). JSON: an object with "scopes" (texts),
//   "callbackUrl" (text or null), "expire" (integer or null); another shape throws.
//   A callback must be a relative reference or an absolute http or https URL, else 400
//   {"error":"Invalid callbackUrl"}; an empty one counts as none.
//   With a browser session cookie ("sid" in the context) the answer is the confirmation page
//   (`confirmation_page`) whose form posts the grant to /authorize_token; nothing is stored.
//   Otherwise a new session "v1:<43 Base64 characters and padding>" is stored for the account
//   and the token {"session","scopes"[,"expire"],"signature"} is answered (the scopes asked
//   that the request's own scopes cover, in the order asked), or with a callback a 302 to the
//   callback with the form-encoded token as its query parameter "token".
// POST /api/v1/auth/tokens/unregister
//   Revokes the session named by "session" of a JSON body (a session id, or a digest as the
//   list shows it), else the request's own, and answers 204. Another session than the
//   request's own needs the scope "GET:tokens", else 400 {"error":"Cannot revoke session
//   <session>"}. Only a session of the signed-in account is deleted.
#include "server/base/core/task.hpp"
#include "server/content/users/account_forms.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Authenticated {

// The page asking a browser session's user to confirm a grant (the route table passes the
// account pages' one).
using ConfirmationPage = Core::Task<std::string> (*)(Http::Context& ctx, const Users::TokenGrantRequest& grant);

Core::Task<std::string> get_tokens(Http::Context& ctx);
Core::Task<std::string> register_token(Http::Context& ctx, ConfirmationPage confirmation_page);
Core::Task<std::string> unregister_token(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Authenticated
