#pragma once
// The browser-like headers of every request to the platform's web domain.
#include "server/platform/http_client/request.hpp"

#include <string_view>

namespace Pavona::YtBackend {

inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/149.0.0.0 Safari/537.36";

// Completes `request` in place before it is written:
//  - the HTTP client's own default agent is dropped;
//  - User-Agent (the browser's), Accept-Charset, Accept and Accept-Language are set where the
//    request has none;
//  - Cookie becomes the configured cookies ("name=value" joined by "; ") and "; " when any
//    are configured, then the request's own cookies, then "; CONSENT=PENDING+" and a number
//    from 100 to 999.
// Throws HttpClient::RequestError "Header content contains invalid character ..." for a
// value with a control character (a configured cookie included).
void add_yt_headers(HttpClient::Request& request);

}  // namespace Pavona::YtBackend
