/*
 * Fills in the headers a browser would send and builds the Cookie header from three sources. The
 * defaults leave values the caller has set alone, while Cookie is rewritten as a whole.
 */
#include "server/platform/yt_backend/yt_headers.hpp"

#include "server/base/config/config.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/yt_backend/random_source.hpp"

#include <string>

namespace Pavona::YtBackend {

void add_yt_headers(HttpClient::Request& request) {
  Web::Headers& headers = request.headers;
  const std::optional<std::string_view> agent = headers.get("User-Agent");
  // Must run before the defaults below: set_default keeps a present value, so the client's own
  // agent would otherwise stay.
  if (agent && *agent == HttpClient::kDefaultUserAgent) headers.remove("User-Agent");

  headers.set_default("User-Agent", kBrowserUserAgent);
  headers.set_default("Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
  headers.set_default("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  headers.set_default("Accept-Language", "en-us,en;q=0.5");

  std::string cookie = headers.joined("Cookie").value_or("");
  cookie.append("; CONSENT=PENDING+").append(std::to_string(random_between(100, 999)));
  const CookieSet& configured = CONFIG().cookies;
  // Configured cookies go in front: "a=1" configured and "b=2" on the request give "a=1; b=2;
  // CONSENT=PENDING+" and the number.
  if (!configured.empty()) cookie = configured.header_value() + "; " + cookie;
  headers.set("Cookie", cookie);
}

}  // namespace Pavona::YtBackend
