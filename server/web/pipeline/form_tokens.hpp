#pragma once
// The form tokens of the signed-in session's pages: making one for a form and checking the one
// a form posted, against the server's signing key and, for a single-use token, the database's
// nonces. The pages take the token as text and the check as a step; neither the page kit nor
// the account frame reaches the database or the key themselves.
//
// A form token is signed over the session's digest (Database::SessionIDs::digest), never over
// the session id itself: the token is written into the page, where scripts, saved copies and
// screenshots see it, and the session id must stay in the HttpOnly cookie alone.
#include "server/base/core/task.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Pipeline {

// The lifetime of every form token.
inline constexpr std::chrono::seconds kFormTokenLifetime = std::chrono::hours(6);

// What a form token of the session `sid` is signed over: its digest, or "" for no session.
std::string form_token_session(std::string_view sid);

// The token of a form that session `sid` may post to POST /`route`: the single scope ":" + route
// (any method), valid kFormTokenLifetime, usable more than once, signed with the key of the
// context's services. Empty for an empty session.
std::string form_token(const Http::Context& ctx, std::string_view sid, std::string_view route);
// The single-use token of a form that session `sid` may post to POST /`route` once. Throws
// Pg::Error.
Core::Task<std::string> single_use_form_token(Http::Context& ctx, std::string sid, std::string route);

// Which tokens a form takes: any of the session's that covers it, or only a single-use token
// made for the form itself (single_use_form_token), never one the pages carry for many.
enum class TokenUse { Any, Once };

// Checks `token` (none when the form sent none) for session `sid` and the request's method and
// path (Users::validate_request). Throws what the check throws, but InfoException "Erroneous
// token" for a token that is no JSON object, lacks a member or has one of the wrong kind, and
// for a reusable token where `use` is TokenUse::Once.
Core::Task<void> check_form_token(Http::Context& ctx, std::optional<std::string> token, std::string sid,
                                  TokenUse use = TokenUse::Any);

}  // namespace Pavona::Pipeline
