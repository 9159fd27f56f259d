#pragma once
// The system's outgoing proxy, as the web server's configuration and the companion's
// environment use it.
//
// On Linux the settings come from GIO's view of the desktop: the GSettings schema
// org.gnome.system.proxy when it is installed and its mode is "manual"; otherwise the
// conventional environment variables (https_proxy, http_proxy, all_proxy, lower case first,
// then upper case). Automatic configuration (a PAC address) is not followed.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace Nimbrel {

struct OutboundProxy {
  std::string type;  // "http" or "socks5"
  std::string host;
  std::int64_t port = 0;
  bool operator==(const OutboundProxy&) const = default;
};

// The system's proxy settings as a dictionary of setting names to values (numbers or texts):
// HTTPSEnable, HTTPSProxy, HTTPSPort, HTTPEnable, HTTPProxy, HTTPPort, SOCKSEnable,
// SOCKSProxy, SOCKSPort.
using ProxySettingValue = std::variant<std::int64_t, std::string>;
using ProxySettings = std::map<std::string, ProxySettingValue>;

// The first kind, of HTTPS, HTTP and SOCKS, whose enable setting is a number other than 0,
// whose proxy setting is a non-empty text and whose port setting is a number.
std::optional<OutboundProxy> outboundProxyFromSettings(const ProxySettings& settings);

// Settings from environment variables, looked up through `lookup` (getenv by default).
// Each value is "[scheme://]host:port[/]"; a socks scheme makes it the SOCKS kind, and
// all_proxy counts only with one. Values longer than 2048 bytes or without a port are
// ignored.
using EnvironmentLookup = std::function<const char*(const char*)>;
ProxySettings proxySettingsFromEnvironment(const EnvironmentLookup& lookup);

// The GSettings form, when the schema is installed and its mode is "manual".
std::optional<ProxySettings> proxySettingsFromGSettings();

// The current system proxy: GSettings, else the environment.
std::optional<OutboundProxy> detectSystemProxy();

}  // namespace Nimbrel
