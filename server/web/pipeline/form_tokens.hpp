#pragma once
// The form tokens of the signed-in session's pages: making one for a form and checking the one
// a form posted, against the server's signing key and, for a single-use token, the database's
// nonces. The pages take the token as text and the check as a step; neither the page kit nor
// the account frame reaches the database or the key themselves.
#include "server/base/core/task.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Pipeline {

// The token of a form that `session` may post to POST /`route`: the single scope ":" + route
// (any method), valid `lifetime`, usable more than once. Empty for an empty session.
std::string form_token(std::string_view session, std::string_view route, std::chrono::seconds lifetime);

// Checks `token` (none when the form sent none) for `session` and the request's method and
// path (Users::validate_request). Throws what the check throws, but InfoException "Erroneous
// token" for a token that is no JSON object, lacks a member or has one of the wrong kind.
Core::Task<void> check_form_token(Http::Context& ctx, std::optional<std::string> token, std::string session);

}  // namespace Pavona::Pipeline
