#include "server/base/web/request_site.hpp"

#include "server/base/web/iequals.hpp"

#include <optional>
#include <string_view>

namespace Pavona::Web {

bool is_cross_site(const Headers& headers) {
  if (std::optional<std::string_view> site = headers.get("Sec-Fetch-Site"))
    return *site != "same-origin" && *site != "none";
  std::optional<std::string_view> origin = headers.get("Origin");
  if (!origin) return false;
  std::string_view authority = *origin;
  if (authority.starts_with("https://")) {
    authority.remove_prefix(8);
  } else if (authority.starts_with("http://")) {
    authority.remove_prefix(7);
  } else {
    return true;  // "null" and every other scheme
  }
  for (std::string_view name : {"Host", "X-Forwarded-Host"}) {
    std::optional<std::string_view> host = headers.get(name);
    if (host && !host->empty() && iequals(authority, *host)) return false;
  }
  return true;
}

}  // namespace Pavona::Web
