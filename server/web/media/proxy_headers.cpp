/*
 * Decides which headers cross the proxy in each direction and copies them. Towards the upstream an
 * allow list is walked, so a client header outside it is dropped; towards the client the
 * upstream's own fields are walked, and a field is skipped when is_withheld, the caller's skip
 * list or is_hop_by_hop claims it. No state is kept between calls, and the names in an upstream
 * answer are compared through Web::iequals, without regard to letter case.
 */
#include "server/web/media/proxy_headers.hpp"

#include "server/base/web/headers.hpp"
#include "server/base/web/iequals.hpp"
#include "server/web/http/response.hpp"

#include <algorithm>
#include <string>

namespace Pavona::Helpers {

namespace {

constexpr std::array<std::string_view, 9> kHopByHop{
    "connection", "keep-alive", "proxy-connection",   "transfer-encoding",  "te",
    "trailer",    "upgrade",    "proxy-authenticate", "proxy-authorization"};

bool in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return Web::iequals(n, name); });
}

template <std::size_t N>
bool in(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return Web::iequals(n, name); });
}

// Whether the comma-separated list `list` names `name`.
bool lists(std::string_view list, std::string_view name) {
  // With the list "close, X-Foo" and the name "x-foo", the first pass compares "close", and the
  // second trims " X-Foo" to "X-Foo" and matches.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (Web::iequals(item, name)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool is_withheld(std::string_view name) {
  if (in(name, WITHHELD_RESPONSE_HEADERS)) return true;
  return std::any_of(WITHHELD_RESPONSE_PREFIXES.begin(), WITHHELD_RESPONSE_PREFIXES.end(),
                     [&](std::string_view prefix) {
                       return name.size() >= prefix.size() && Web::iequals(name.substr(0, prefix.size()), prefix);
                     });
}

bool is_hop_by_hop(std::string_view name, const Web::Headers& message) {
  if (in(name, kHopByHop)) return true;
  for (std::string_view value : message.get_all("Connection"))
    if (lists(value, name)) return true;
  return false;
}

void copy_forwarded_headers(const Web::Headers& client, Web::Headers& upstream, bool request_has_body) {
  for (std::string_view name : FORWARDED_REQUEST_HEADERS) {
    // The plain comparison is enough because the list spells its names in lower case.
    if (name == "content-length" && !request_has_body) continue;
    if (std::optional<std::string> value = client.joined(name)) upstream.set(name, *value);
  }
}

void copy_response_headers(const Web::Headers& upstream, Http::Response& response,
                           std::initializer_list<std::string_view> skip) {
  // Names already copied in this call: their first line replaces, later lines add.
  std::vector<std::string_view> copied;
  for (const Web::Headers::Field& field : upstream) {
    if (is_withheld(field.name) || in(field.name, skip) || is_hop_by_hop(field.name, upstream)) continue;
    // The views in copied point at upstream's names, so upstream must not change during the loop.
    // Of two Vary lines, the first goes through set_header and the second through add_header;
    // setting both would lose the first value.
    const bool seen =
        std::any_of(copied.begin(), copied.end(), [&](std::string_view n) { return Web::iequals(n, field.name); });
    if (seen) {
      response.add_header(field.name, field.value);
    } else {
      response.set_header(field.name, field.value);
      copied.push_back(field.name);
    }
  }
}

}  // namespace Pavona::Helpers
