#include "server/base/web/request_site.hpp"

#include "server/base/web/iequals.hpp"

#include <optional>
#include <string_view>

namespace Pavona::Web {

namespace {

// Whether `address` is an http or https address on the request's own host: an origin as a whole,
// else the authority before the path.
bool on_own_host(const Headers& headers, std::string_view address, bool origin) {
  if (address.starts_with("https://")) {
    address.remove_prefix(8);
  } else if (address.starts_with("http://")) {
    address.remove_prefix(7);
  } else {
    return false;  // "null" and every other scheme
  }
  const std::string_view authority = origin ? address : address.substr(0, address.find_first_of("/?#"));
  for (std::string_view name : {"Host", "X-Forwarded-Host"}) {
    std::optional<std::string_view> host = headers.get(name);
    if (host && !host->empty() && iequals(authority, *host)) return true;
  }
  return false;
}

}  // namespace

bool is_cross_site(const Headers& headers) {
  if (std::optional<std::string_view> site = headers.get("Sec-Fetch-Site"))
    return *site != "same-origin" && *site != "none";
  if (std::optional<std::string_view> origin = headers.get("Origin")) return !on_own_host(headers, *origin, true);
  // A browser that sends neither still names the page that sent the form, unless told not to.
  std::optional<std::string_view> referer = headers.get("Referer");
  return referer && !on_own_host(headers, *referer, false);
}

bool is_same_site_navigation(const Headers& headers) {
  if (std::optional<std::string_view> site = headers.get("Sec-Fetch-Site")) return *site == "same-origin";
  std::optional<std::string_view> referer = headers.get("Referer");
  return referer && on_own_host(headers, *referer, false);
}

bool is_own_visit(const Headers& headers) {
  if (std::optional<std::string_view> dest = headers.get("Sec-Fetch-Dest"); dest && *dest != "document") return false;
  if (std::optional<std::string_view> site = headers.get("Sec-Fetch-Site"))
    return *site == "same-origin" || *site == "none";
  std::optional<std::string_view> referer = headers.get("Referer");
  return !referer || on_own_host(headers, *referer, false);
}

}  // namespace Pavona::Web
