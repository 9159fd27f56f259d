#pragma once
// The one factory of the server's outgoing HTTP clients.
#include "server/base/config/http_proxy_config.hpp"
#include "server/base/core/task.hpp"
#include "server/base/web/url.hpp"
#include "server/platform/http_client/client.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace Pavona::YtBackend {

// A new client for `url` (http or https; the scheme's port when the URL names none), with
// read and connect time-outs of 10 seconds.
//  - `use_http_proxy` and a configured `http_proxy`: the proxy is put on the client at once,
//    which opens the tunnel; every later connection of the client goes through it too.
//  - `force_resolve`: the client resolves only the configured `force_resolve` family, IPv4
//    when that is unspecified; otherwise both families.
//  - a host on the platform's main domain gets add_yt_headers before every request.
// Throws std::invalid_argument for a URL without a host or with another scheme, and the
// proxy's errors (HttpClient::ProxyError, connection and TLS errors).
Core::Task<std::unique_ptr<HttpClient::Client>> make_client(Web::Url url, bool force_resolve = false,
                                                            bool use_http_proxy = true);

// Whether `host` is the platform's main domain or one of its subdomains: equal to it, or
// ending in "." and it, letter case aside. Only such hosts get the platform's cookies.
bool is_platform_host(std::string_view host);

// The configured outgoing proxy in the HTTP client's terms; nothing when none is configured.
std::optional<HttpClient::ProxySettings> configured_proxy();
HttpClient::ProxySettings proxy_settings(const HTTPProxyConfig& config);

// Where the clients of make_client look up host names: `overrides` (kept by the caller while
// such clients live) and `resolver` replace the process's host overrides and the system
// resolver. Null and empty restore them. For tests that point the platform's names at fakes.
void set_client_resolution(const Net::HostOverrides* overrides, HttpClient::Resolver resolver = {});

}  // namespace Pavona::YtBackend
