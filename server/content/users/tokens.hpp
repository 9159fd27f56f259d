#pragma once
// Signed tokens: small JSON objects the server hands out and later accepts back as proof.
// CSRF tokens bind a form to a session and one action (scope ":delete_playlist"), API tokens
// grant an account's scopes to a client, captcha tokens carry a digest of the answer.
//
// A token holds "session", "expire" (Unix seconds), "scopes" (texts), optionally "nonce"
// (single use), and "signature": the HMAC-SHA256 under the server's key of the canonical
// text, in URL-safe Base64 with padding (44 characters). The canonical text is one line per
// member but "signature", "key=value", sorted and joined with "\n": a string's characters, an
// integer's digits, a list's strings sorted and joined with ",", any other value its JSON.
//
// A scope is "METHODS:endpoint": methods separated by ";" (none stands for every method) and
// an endpoint, which covers the endpoints it begins with when it ends in "*".
#include "server/base/core/task.hpp"

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Users {

inline constexpr std::chrono::seconds kTokenLifetime = std::chrono::hours(6);
// Longest token text validate_request reads.
inline constexpr std::size_t kMaxTokenSize = 64 * 1024;

// What an accepted token grants.
struct AcceptedToken {
  std::vector<std::string> scopes;
  std::optional<std::int32_t> expire;  // none: the token never expires
  std::string signature;
  bool single_use = false;  // it carried a nonce, now spent
};

// The prefix of the sessions of API tokens; such a session never stands as a browser's SID.
inline constexpr std::string_view kTokenSessionPrefix = "v1:";

// The 32 bytes of HMAC-SHA256 of `text` under `key`. Throws std::invalid_argument for a key
// longer than OpenSSL takes.
std::string hmac_sha256(std::string_view key, std::string_view text);

// The signature of `token` under `key`; a "signature" member is left out. Throws
// Json::TypeError for a list that holds anything but strings, Json::WriteError for a number
// JSON cannot write (one read from "1e400" is infinite).
std::string sign_token(std::string_view key, const boost::json::object& token);

// A token for `session` granting `scopes`, valid for `lifetime` from now, as compact JSON
// with the members in the order session, expire, scopes, signature.
std::string generate_response(std::string_view session, std::span<const std::string> scopes, std::string_view key,
                              std::chrono::seconds lifetime = kTokenLifetime);
// The same, but single use: a fresh nonce (16 random bytes as hexadecimal) is registered in
// `nonces` with the token's expiry and written before the signature.
Core::Task<std::string> generate_single_use_response(Pg::Pool& db, std::string session, std::vector<std::string> scopes,
                                                     std::string key, std::chrono::seconds lifetime = kTokenLifetime);

// A fresh session id for an API token: kTokenSessionPrefix and secure_random_token()
// (47 characters).
std::string new_token_session_id();
// The API token for `session`: compact JSON with the members session, scopes (in the order
// given), expire (only when given) and signature. Throws what sign_token throws.
std::string api_token(std::string_view session, std::span<const std::string> scopes, std::optional<std::int64_t> expire,
                      std::string_view key);

// The scope a request asks for: its method, ":", and its path without a leading
// "/api/v1/auth/" and without leading "/" (POST /create_playlist asks POST:create_playlist).
std::string requested_scope(std::string_view method, std::string_view path);

// Accepts a token sent back with the request `method` `path` (the path without the query) for
// `session`, checking in this order; the first
// failure throws and nothing is written before every signature check passed:
//  1. `token` absent: InfoException "Hidden field "token" is a required field";
//  2. the text is form-decoded and must be one JSON object (Json::ParseError, also for a
//     text longer than kMaxTokenSize; Json::TypeError);
//  3. "expire", when present, must be an integer (Json::TypeError) within 32 bits
//     (std::overflow_error "Arithmetic overflow"); a past one is InfoException "Token is expired, please try again";
//  4. "session" must equal `session`: InfoException "Erroneous token";
//  5. "scopes" must be a list of texts covering requested_scope: InfoException "Invalid scope";
//  6. "signature" must equal sign_token's, compared in constant time: InfoException
//     "Invalid signature";
//  7. a "nonce" must be registered in `nonces` and not have expired; it is used up by the
//     same statement, so the token is accepted once even under concurrent requests. An
//     unknown, expired or used nonce is InfoException "Erroneous token".
// A token whose signature holds spends its nonce even when step 4 or 5 refuses it, and that
// refusal is thrown afterwards: a single-use token allows one try, so a wrong captcha answer
// uses up the token as a right one does.
// A missing member throws Json::MissingMember; a database failure Pg::Error.
Core::Task<AcceptedToken> validate_request(Pg::Pool& db, std::optional<std::string> token, std::string session,
                                           std::string method, std::string path, std::string key);
// Steps 3 to 7 for a token already parsed (the Authorization header's).
Core::Task<AcceptedToken> validate_request(Pg::Pool& db, boost::json::object token, std::string session,
                                           std::string method, std::string path, std::string key);

// Whether one of the granted `scopes` covers the requested `scope`. Methods compare in upper
// case and endpoints in lower case. Throws std::invalid_argument for a scope without ":".
bool scopes_include_scope(std::span<const std::string> scopes, std::string_view scope);

}  // namespace Pavona::Users
