#pragma once
// The outgoing proxy of a client, as the configuration names it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::HttpClient {

struct ProxySettings {
  std::string type = "http";  // "http", "socks5" or "socks5h", without regard to case
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::int32_t port = 0;

  bool operator==(const ProxySettings&) const = default;
};

enum class ProxyKind { Http, Socks5, Socks5h };

// The kind named by `type`, compared after lower-casing. Throws ProxyError
// "Invalid http_proxy.type \"...\" (expected \"http\", \"socks5\", or \"socks5h\")".
ProxyKind proxy_kind(std::string_view type);

// "Basic " and the Base64 (standard alphabet, padded) of user ":" password.
std::string basic_authorization(std::string_view user, std::string_view password);

}  // namespace Pavona::HttpClient
