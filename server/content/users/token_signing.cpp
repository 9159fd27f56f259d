/*
 * Signs JSON tokens and decides whether a token's scopes cover a request. sign_token() reduces the
 * token to a canonical text that does not depend on member order, then takes its HMAC-SHA256 and
 * encodes it as Base64. For access, requested_scope() turns a method and path into the same
 * "methods:endpoint" form as a granted scope, and scopes_include_scope() parses both sides and
 * compares them. Nothing is kept between calls.
 */
#include "server/content/users/tokens.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/quillon/base64.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>

// The parts of tokens.hpp that need no database: signatures and scopes.
namespace Pavona::Users {

namespace {

using boost::json::kind;
using boost::json::value;

constexpr std::string_view kApiAuthPrefix = "/api/v1/auth/";
constexpr std::array<std::string_view, 7> kAllMethods = {"GET", "POST", "PUT", "HEAD", "DELETE", "PATCH", "OPTIONS"};

std::string_view text_of(const boost::json::string& s) { return {s.data(), s.size()}; }

// The texts in byte order, with `separator` between them.
template <class Text>
std::string sorted_and_joined(std::vector<Text> texts, char separator) {
  std::sort(texts.begin(), texts.end());
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

// The text a member's value contributes to the canonical text.
std::string canonical_value(std::string_view key, const value& v) {
  switch (v.kind()) {
    // Strings go in bare, without JSON quotes or escapes.
    case kind::string: return std::string(text_of(v.get_string()));
    case kind::int64: return std::to_string(v.get_int64());
    case kind::uint64: return std::to_string(v.get_uint64());
    case kind::array: {
      // The items are views into the token, which outlives the join. Sorting makes ["b","a"] and
      // ["a","b"] both "a,b", so the order of a list does not affect the signature.
      std::vector<std::string_view> items;
      for (const value& item : v.get_array()) {
        // A list may hold only strings; the error names the member it was found in.
        if (!item.is_string()) throw Json::TypeError(key, kind::string, item.kind());
        items.push_back(text_of(item.get_string()));
      }
      return sorted_and_joined(std::move(items), ',');
    }
    // Booleans, nulls, floating-point numbers and nested objects contribute their JSON text.
    default: {
      std::string json;
      Json::Builder builder(json);
      builder.value(v);
      return json;
    }
  }
}

// A token with session "x", expire 5 and a signature becomes "expire=5", a newline and
// "session=x". Any change to this form invalidates the signatures already issued.
std::string canonical_text(const boost::json::object& token) {
  std::vector<std::string> lines;
  lines.reserve(token.size());
  for (const auto& member : token) {
    const std::string_view key(member.key().data(), member.key().size());
    // The signature cannot cover itself; skipping it gives the same text before and after it is
    // added to the token.
    if (key == "signature") continue;
    lines.push_back(std::string(key) + "=" + canonical_value(key, member.value()));
  }
  return sorted_and_joined(std::move(lines), '\n');
}

// A scope split into its sorted, upper-case methods and its lower-case endpoint.
struct Scope {
  std::vector<std::string> methods;
  std::string endpoint;
};

// "post;get:Feed*" gives the methods GET and POST and the endpoint "feed*". Letters are converted
// by hand, ASCII only, so the result does not depend on the locale.
Scope parse_scope(std::string_view text, bool keep_empty_methods) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    throw std::invalid_argument("Malformed scope \"" + std::string(text) + "\": no \":\"");
  Scope scope;
  std::string_view methods = text.substr(0, colon);
  // Runs at least once, so an empty method part yields one empty method, kept or dropped by
  // `keep_empty_methods`. Without a semicolon, substr takes all that is left.
  for (;;) {
    const std::size_t semicolon = methods.find(';');
    std::string method(methods.substr(0, semicolon));
    for (char& c : method)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (keep_empty_methods || !method.empty()) scope.methods.push_back(std::move(method));
    if (semicolon == std::string_view::npos) break;
    methods.remove_prefix(semicolon + 1);
  }
  // Sorted so that "POST;GET" and "GET;POST" give the same list.
  std::sort(scope.methods.begin(), scope.methods.end());
  const std::string_view rest = text.substr(colon + 1);
  // A second colon ends the endpoint, and what follows it is ignored.
  scope.endpoint = rest.substr(0, rest.find(':'));
  for (char& c : scope.endpoint)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scope;
}

// Whether the granted methods that occur among the requested ones, each once and in the
// granted order, are exactly the requested list.
bool methods_match(const std::vector<std::string>& granted, const std::vector<std::string>& requested) {
  // Granted GET and POST cover a request for GET, as the common list is then just GET. Granted GET
  // does not cover GET and POST, since POST is missing from the common list.
  std::vector<std::string_view> common;
  for (const std::string& method : granted) {
    const bool requested_too = std::find(requested.begin(), requested.end(), method) != requested.end();
    const bool seen = std::find(common.begin(), common.end(), method) != common.end();
    if (requested_too && !seen) common.push_back(method);
  }
  return std::equal(common.begin(), common.end(), requested.begin(), requested.end());
}

}  // namespace

std::string hmac_sha256(std::string_view key, std::string_view text) {
  if (key.size() > static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("HMAC key too long");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
           text.size(), digest, &length) == nullptr)
    throw std::runtime_error("HMAC-SHA256 failed");
  // The digest is 32 raw bytes that may include zeros, so the length is passed instead of relying
  // on a terminator.
  return {reinterpret_cast<const char*>(digest), length};
}

std::string sign_token(std::string_view key, const boost::json::object& token) {
  return Quillon::base64_url_encode(hmac_sha256(key, canonical_text(token)));
}

std::string requested_scope(std::string_view method, std::string_view path) {
  // GET on "/api/v1/auth/feed" becomes "GET:feed". A path outside the prefix loses just its
  // leading slashes.
  if (path.starts_with(kApiAuthPrefix)) path.remove_prefix(kApiAuthPrefix.size());
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string scope(method);
  scope += ':';
  scope += path;
  return scope;
}

bool scopes_include_scope(std::span<const std::string> scopes, std::string_view scope) {
  // Empty methods are kept on this side: a request without a method then holds one empty name that
  // no granted scope offers. An empty list would equal an empty common list and match every scope.
  const Scope requested = parse_scope(scope, true);
  for (const std::string& text : scopes) {
    // A granted scope without a colon throws when it is reached, though not if an earlier one has
    // already matched.
    Scope granted = parse_scope(text, false);
    // A scope that names no method is not tied to one: ":feed" covers a GET as well as a DELETE.
    if (granted.methods.empty()) granted.methods.assign(kAllMethods.begin(), kAllMethods.end());
    if (!methods_match(granted.methods, requested.methods)) continue;
    if (granted.endpoint.ends_with('*')) {
      // "playlists*" covers "playlists/12" and also "playlists" itself. A lone "*" leaves an empty
      // prefix, which every endpoint starts with.
      const std::string_view prefix(granted.endpoint.data(), granted.endpoint.size() - 1);
      if (requested.endpoint.starts_with(prefix)) return true;
    } else if (granted.endpoint == requested.endpoint) {
      return true;
    }
  }
  return false;
}

}  // namespace Pavona::Users
