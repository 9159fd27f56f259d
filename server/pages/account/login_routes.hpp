#pragma once
// Signing in, registering and signing out: route actions for GET and POST "/login" and POST
// "/signout". They follow the account frame (server/pages/account_frame/account_frame.hpp); refused input
// is an error page with the status named below and nothing stored.
//
// GET "/login": a signed-in visitor is sent to the back target (fallback
// "/feed/subscriptions"); with login_enabled off, 400 "Login has been disabled by
// administrator."; else the form, posting to "/login?referer=<back target>&type=pavona".
//
// POST "/login" (form: "email", "password", and for the captcha "answer" and "token[N]"), in
// this order: a cross-site form 403; login_enabled off 403; a query "type" other than "pavona"
// redirects to the back target; no user id 401 "User ID is a required field"; no password 401
// "Password is a required field"; a user id or password that is not UTF-8 or holds NUL 400.
// The user id is normalised (Users::normalized_user_id) and looked up:
//   - an account, or none with registration_enabled off: in the account's turn and after the
//     wait of the sign-in throttle (Users::SignInThrottle, timers on the loop), the password's
//     first 55 bytes must match its bcrypt text (an account without one, or none, matches
//     nothing after a check of the same cost), else the error page 401 "Wrong username or
//     password"; then a new session. An attempt the throttle refuses (another from the same
//     address on the same account under way, too many from the address, the account's line
//     full) is held a while and answered 429 "sign_in_busy" with Retry-After; one that waited
//     too long for its turn, or whose connection the server closes to make room, at once;
//   - none: a password over 55 bytes 400; past the address's registrations 429; with
//     captcha_enabled, a post without "answer" gets the captcha form (200, not to be stored: it
//     carries the password) and a wrong, used or expired answer the error page 400 "Erroneous
//     CAPTCHA"; then the account is stored with its session and feed view in one transaction.
//     It takes the preferences of the visitor's PREFS cookie when there is one, else the
//     defaults in the browser's language.
// Either way the answer sets the SID cookie (Domain: the X-Forwarded-Host when it is one of
// alternative_domains, else the configured domain), expires a PREFS cookie and redirects to the
// back target.
//
// POST "/signout" (form: "csrf_token"): without a session a redirect to the back target
// (fallback "/") and nothing else; a cross-site form or refused token 403 or 400; else the
// session is deleted (the account's other sessions stay), every cookie the request carried is
// expired, and the browser is redirected to the back target.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Login {

Core::Task<std::string> login_page(Http::Context& ctx);
Core::Task<std::string> login(Http::Context& ctx);
Core::Task<std::string> signout(Http::Context& ctx);

}  // namespace Pavona::Routes::Login
