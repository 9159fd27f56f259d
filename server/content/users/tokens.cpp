/*
 * Issues signed JSON tokens and checks them when they come back. Issuing fills a JSON object,
 * signs it with the caller's key and writes it as text. Checking runs in two stages: the members
 * and the signature first, without the database, then the nonce. A Checked value carries the
 * grant, and perhaps a postponed refusal, from the first stage to the second. A nonce is
 * registered before its token text is returned, and used up only after the signature held.
 */
#include "server/content/users/tokens.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/nonces.hpp"
#include "server/content/users/secure_random.hpp"

#include <openssl/crypto.h>
#include <boost/json/value.hpp>

#include <limits>
#include <stdexcept>

namespace Pavona::Users {

namespace {

using boost::json::kind;
using boost::json::value;

std::string_view json_text(const boost::json::string& s) { return {s.data(), s.size()}; }

// Rounds down to whole seconds, the unit of "expire": 12.9 seconds after the epoch gives 12.
std::int64_t unix_seconds_now() {
  return std::chrono::floor<std::chrono::seconds>(current_time().time_since_epoch()).count();
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both texts. Its
// running time does not depend on where they differ, so a caller cannot find a signature byte by
// byte from the timing.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Leaves out the signature, so that generate_single_use_response can still add its nonce before
// signed_json signs the whole.
boost::json::object token_object(std::string_view session, std::span<const std::string> scopes,
                                 std::chrono::seconds lifetime) {
  boost::json::object token;
  token["session"] = session;
  token["expire"] = unix_seconds_now() + lifetime.count();
  boost::json::array list;
  for (const std::string& scope : scopes) list.emplace_back(scope);
  token["scopes"] = std::move(list);
  return token;
}

// Every other member must be in `token` by now: the signature covers what the object holds at this
// call, and a member added later would make check_signed refuse the token.
std::string signed_json(boost::json::object token, std::string_view key) {
  std::string signature = sign_token(key, token);
  token["signature"] = signature;
  std::string json;
  Json::Builder builder(json);
  builder.value(value(std::move(token)));
  return json;
}

// What check_signed found: the grant, and the refusal of step 4 or 5 when the token is
// authentic but not for this session or request.
struct Checked {
  AcceptedToken accepted;
  std::optional<std::string> refusal;
};

// Steps 3 to 6 of validate_request. A refusal of step 4 or 5 is kept, not thrown, for a token
// whose signature holds, so that its nonce is spent before the refusal is told: one try per
// single-use token, right or wrong. Any other failure throws.
Checked check_signed(const boost::json::object& token, std::string_view session, std::string_view method,
                     std::string_view path, std::string_view key) {
  Checked checked;
  AcceptedToken& accepted = checked.accepted;
  if (const value* expire = token.if_contains("expire")) {
    // Both integer kinds pass here, so a number too large for int64 is reported as an overflow
    // below, not as a wrong type.
    if (!expire->is_int64() && !expire->is_uint64()) throw Json::TypeError("expire", kind::int64, expire->kind());
    // is_uint64 is tested first, so get_int64 is reached only for a value held as int64.
    // 2147483647 passes and 2147483648 throws.
    if (expire->is_uint64() || expire->get_int64() > std::numeric_limits<std::int32_t>::max() ||
        expire->get_int64() < std::numeric_limits<std::int32_t>::min())
      throw std::overflow_error("Arithmetic overflow");
    accepted.expire = static_cast<std::int32_t>(expire->get_int64());
    // The comparison is strict: a token with expire 1000 is still accepted at second 1000 and
    // refused at 1001. This throws at once, so an expired token never reaches spend_nonce.
    if (*accepted.expire < unix_seconds_now()) throw InfoException("Token is expired, please try again");
  }

  const value* token_session = token.if_contains("session");
  if (token_session == nullptr) throw Json::MissingMember("session");
  // A session that is not a string counts as a mismatch, not as a type error, and the refusal
  // waits until the signature has been checked.
  if (!token_session->is_string() || json_text(token_session->get_string()) != session)
    checked.refusal = "Erroneous token";

  const value* scopes = token.if_contains("scopes");
  if (scopes == nullptr) throw Json::MissingMember("scopes");
  if (!scopes->is_array()) throw Json::TypeError("scopes", kind::array, scopes->kind());
  // The list is read to its end even when a refusal is already kept, since an element that is not
  // a string must throw in either case.
  for (const value& scope : scopes->get_array()) {
    if (!scope.is_string()) throw Json::TypeError("scopes", kind::string, scope.kind());
    accepted.scopes.emplace_back(json_text(scope.get_string()));
  }
  // The first refusal stays: a token with both a wrong session and a wrong scope is told
  // "Erroneous token".
  if (!checked.refusal && !scopes_include_scope(accepted.scopes, requested_scope(method, path)))
    checked.refusal = "Invalid scope";

  const value* signature = token.if_contains("signature");
  if (signature == nullptr) throw Json::MissingMember("signature");
  if (!signature->is_string()) throw Json::TypeError("signature", kind::string, signature->kind());
  accepted.signature = json_text(signature->get_string());
  // The signature is computed afresh over the received members, so a changed, added or removed one
  // shows here. A kept refusal takes the place of "Invalid signature". Throwing here means a token
  // not signed under `key` cannot use up a nonce.
  if (!same_text(accepted.signature, sign_token(key, token)))
    throw InfoException(checked.refusal.value_or("Invalid signature"));
  return checked;
}

// Step 7, then the refusal check_signed kept.
Core::Task<AcceptedToken> spend_nonce(Pg::Pool& db, const boost::json::object& token, Checked checked) {
  // A token without a nonce keeps this true and may be presented again until it expires.
  bool spent = true;
  if (const value* nonce = token.if_contains("nonce")) {
    if (!nonce->is_string()) throw Json::TypeError("nonce", kind::string, nonce->kind());
    const std::string text(json_text(nonce->get_string()));
    // One conditional update both checks and spends the nonce: a look-up followed by an
    // update would let two requests with the same token through together.
    spent = co_await Database::Nonces::use_up(db, text, current_time());
  }
  // Told only after use_up has run, and ahead of the nonce's own failure: a token with the wrong
  // scope and a used nonce gets "Invalid scope".
  if (checked.refusal) throw InfoException(*checked.refusal);
  if (!spent) throw InfoException("Erroneous token");
  // A nonce that was present has been used up by now, because a failed use_up threw above.
  checked.accepted.single_use = token.contains("nonce");
  // The explicit move is needed because `accepted` is a member of `checked`, and co_return moves
  // implicitly only from a whole local variable.
  co_return std::move(checked.accepted);
}

}  // namespace

std::string generate_response(std::string_view session, std::span<const std::string> scopes, std::string_view key,
                              std::chrono::seconds lifetime) {
  return signed_json(token_object(session, scopes, lifetime), key);
}

std::string new_token_session_id() { return std::string(kTokenSessionPrefix) + secure_random_token(); }

// Builds its object without token_object, because here the expiry is optional and comes after the
// scopes. Without "expire", check_signed skips the time test and the token holds for good.
std::string api_token(std::string_view session, std::span<const std::string> scopes, std::optional<std::int64_t> expire,
                      std::string_view key) {
  boost::json::object token;
  token["session"] = session;
  boost::json::array list;
  for (const std::string& scope : scopes) list.emplace_back(scope);
  token["scopes"] = std::move(list);
  if (expire) token["expire"] = *expire;
  return signed_json(std::move(token), key);
}

// The texts are taken by value because the coroutine uses them after a suspension, when the
// caller's own may be gone.
Core::Task<std::string> generate_single_use_response(Pg::Pool& db, std::string session, std::vector<std::string> scopes,
                                                     std::string key, std::chrono::seconds lifetime) {
  boost::json::object token = token_object(session, scopes, lifetime);
  const std::string nonce = secure_random_hex(16);
  // The expiry is read back from the token, not computed from the clock again, so the nonce and
  // the token end at the same second.
  const Time expire = from_unix_seconds(token["expire"].as_int64());
  // Inserting comes before signing: if it throws, no token is returned whose nonce the database
  // does not know.
  co_await Database::Nonces::insert(db, nonce, expire);
  token["nonce"] = nonce;
  co_return signed_json(std::move(token), key);
}

Core::Task<AcceptedToken> validate_request(Pg::Pool& db, std::optional<std::string> token, std::string session,
                                           std::string method, std::string path, std::string key) {
  if (!token) throw InfoException("Hidden field \"token\" is a required field");
  // Checked before decoding and parsing, so that neither works on an oversized text: 65536 bytes
  // pass, 65537 throw.
  if (token->size() > kMaxTokenSize)
    throw Json::ParseError("token longer than " + std::to_string(kMaxTokenSize) + " bytes", 1, 1, kMaxTokenSize);
  boost::json::object parsed = Json::parse_object(Percent::form_decode(*token));
  Checked checked = check_signed(parsed, session, method, path, key);
  // spend_nonce takes `parsed` by reference, so the object has to live in this coroutine's frame
  // until the await ends.
  AcceptedToken spent = co_await spend_nonce(db, parsed, std::move(checked));
  co_return spent;
}

Core::Task<AcceptedToken> validate_request(Pg::Pool& db, boost::json::object token, std::string session,
                                           std::string method, std::string path, std::string key) {
  Checked checked = check_signed(token, session, method, path, key);
  AcceptedToken spent = co_await spend_nonce(db, token, std::move(checked));
  co_return spent;
}

}  // namespace Pavona::Users
