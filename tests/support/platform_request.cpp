/*
 * Splits a request's URL by text search and reduces the request to the path, field and value a
 * recorded answer is chosen by. The path and query getters share one helper that strips scheme and
 * host, and the key function builds a temporary request to reuse them. A missing body member and
 * one that is no string both read as empty text; the presence check tells them apart.
 */
#include "tests/support/platform_request.hpp"

#include "server/base/web/query_params.hpp"

namespace TestSupport {
namespace {

// The request target of a full URL or of a target alone.
std::string_view target_of(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  std::size_t slash = url.find('/', scheme + 3);
  return slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
}

std::string text_member(const boost::json::value& body, std::string_view member) {
  if (!body.is_object()) return {};
  const boost::json::value* found = body.get_object().if_contains(member);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

bool has_member(const boost::json::value& body, std::string_view member) {
  return body.is_object() && body.get_object().contains(member);
}

}  // namespace

std::string PlatformRequest::host() const {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3);
}

std::string PlatformRequest::path() const {
  std::string_view target = target_of(url);
  return std::string(target.substr(0, target.find_first_of("?#")));
}

std::string PlatformRequest::query() const {
  std::string_view target = target_of(url);
  std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view rest = target.substr(mark + 1);
  return std::string(rest.substr(0, rest.find('#')));
}

std::string PlatformRequest::body_text(std::string_view member) const { return text_member(body, member); }

bool PlatformRequest::body_has(std::string_view member) const { return has_member(body, member); }

PlatformRequestKey PlatformRequest::key() const { return platform_request_key(method, url, body); }

PlatformRequestKey platform_request_key(std::string_view method, std::string_view url, const boost::json::value& body) {
  PlatformRequest request{std::string(method), std::string(url), body};
  PlatformRequestKey key{request.path(), "", ""};
  // Presence alone decides, so a null or numeric member still claims the key, with an empty value.
  auto pick = [&](std::string_view field, std::string_view companion) {
    if (!has_member(body, field)) return false;
    key.field = field;
    key.value = text_member(body, field);
    // An absent companion adds no line break, so "v" and "v\n" keep it distinct from an empty one.
    if (!companion.empty() && has_member(body, companion)) {
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      key.value += "\n" + text_member(body, companion);
#pragma GCC diagnostic pop
    }
    return true;
  };
  // The first match ends the chain, so the order is part of the key: a body with both continuation
  // and videoId is keyed by continuation.
  if (pick("continuation", "") || pick("videoId", "playlistId") || pick("browseId", "params") || pick("query", "") ||
      pick("url", "") || pick("playlistId", "")) {
    return key;
  }
  // Other methods keep an empty field and value, leaving the path alone to tell them apart.
  if (method == "GET" || method == "HEAD") {
    key.field = "query string";
    key.value = request.query();
    // The suggestion service is asked with the client's own query items around the text.
    if (key.path == "/complete/search") {
      key.field = "q";
      key.value = Pavona::Web::QueryParams::parse(key.value).get("q").value_or("");
    }
  }
  return key;
}

}  // namespace TestSupport
