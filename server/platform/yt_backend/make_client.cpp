/*
 * Makes HTTP clients from a URL, the server's configuration and a replaceable way of looking up
 * names. make_client checks the URL, creates the client, sets it up step by step and hands its
 * ownership to the caller. The lookup setting is a single static shared by the process and read in
 * each make_client call, so set_client_resolution has to run before the clients meant to use it
 * are made.
 */
#include "server/platform/yt_backend/make_client.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/web/iequals.hpp"
#include "server/platform/yt_backend/yt_headers.hpp"

#include <chrono>
#include <stdexcept>

namespace Pavona::YtBackend {

namespace {

constexpr auto kClientTimeout = std::chrono::seconds(10);

struct Resolution {
  const Net::HostOverrides* overrides = nullptr;
  HttpClient::Resolver resolver;
};

Resolution& resolution() {
  static Resolution current;
  return current;
}

// IPv4 is also the result for a value outside the enumerators, since the return stands after the
// switch.
HttpClient::Family family_of(AddressFamily family) {
  switch (family) {
    case AddressFamily::IPv6: return HttpClient::Family::IPv6;
    case AddressFamily::IPv4:
    case AddressFamily::Unspecified: break;
  }
  return HttpClient::Family::IPv4;
}

}  // namespace

bool is_platform_host(std::string_view host) {
  const std::string_view domain = Addresses::kPlatformMainDomain;
  if (host.size() == domain.size()) return Web::iequals(host, domain);
  // The length test comes first so that the index of the dot cannot wrap below zero. With a domain
  // "ab.c" of 4 characters, "x.ab.c" has 6 and its character at 6 - 4 - 1 = 1 is the dot, so it
  // matches; "xab.c" has "x" at index 0 and is refused, although it ends in the domain.
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         Web::iequals(host.substr(host.size() - domain.size()), domain);
}

HttpClient::ProxySettings proxy_settings(const HTTPProxyConfig& config) {
  return {config.type, config.user, config.password, config.host, config.port};
}

std::optional<HttpClient::ProxySettings> configured_proxy() {
  const auto& proxy = CONFIG().http_proxy;
  if (!proxy) return std::nullopt;
  return proxy_settings(*proxy);
}

void set_client_resolution(const Net::HostOverrides* overrides, HttpClient::Resolver resolver) {
  resolution() = {overrides, std::move(resolver)};
}

Core::Task<std::unique_ptr<HttpClient::Client>> make_client(Web::Url url, bool force_resolve, bool use_http_proxy) {
  // The comparison is exact, so a scheme spelled "HTTPS" in url.scheme is refused too.
  if (url.scheme != "http" && url.scheme != "https")
    throw std::invalid_argument("Unsupported URL scheme for an HTTP client: " + url.scheme);
  if (!url.host || url.host->empty()) throw std::invalid_argument("URL without a host");
  const bool tls = url.scheme == "https";
  const auto port = static_cast<std::uint16_t>(url.port.value_or(tls ? 443 : 80));

  const Resolution& where = resolution();
  const Net::HostOverrides& overrides = where.overrides ? *where.overrides : Net::HostOverrides::instance();
  auto client = std::make_unique<HttpClient::Client>(*url.host, port, tls, overrides);
  // The resolver and the time-outs are set before the proxy step, because that step already opens
  // a connection, which would otherwise be made without them.
  if (where.resolver) client->set_resolver(where.resolver);
  client->timeouts().read = kClientTimeout;
  client->timeouts().connect = kClientTimeout;

  if (use_http_proxy) {
    std::optional<HttpClient::ProxySettings> proxy = configured_proxy();
    if (proxy) co_await client->configure_proxy(std::move(proxy));
  }
  if (force_resolve) client->set_family(family_of(CONFIG().force_resolve));
  // The host is judged once, when the client is made; the registered function then runs for each
  // request without another test.
  if (is_platform_host(client->host())) client->before_request(add_yt_headers);
  co_return client;
}

}  // namespace Pavona::YtBackend
