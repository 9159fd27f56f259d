/*
 * Finds the one proxy that the system's settings name for outgoing connections. The desktop's
 * GSettings and the environment variables are both brought into the same flat map, with Enable,
 * Proxy and Port entries for each kind, and outboundProxyFromSettings picks one usable kind from
 * it. detectSystemProxy joins the steps and reads the environment only when the desktop is not in
 * manual mode or lacks the schema.
 */
#include "app/supervisor/outbound_proxy.hpp"

#include "app/platform/glib_owners.hpp"

#include <gio/gio.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace Nimbrel {

namespace {

// A longer value is rejected whole, not cut.
constexpr std::size_t kMaxVariableLength = 2048;

struct Kind {
  const char* prefix;
  const char* type;
};
// The order is the priority: when a map holds usable HTTP and SOCKS entries, the HTTP one is
// returned.
constexpr Kind kKinds[] = {{"HTTPS", "http"}, {"HTTP", "http"}, {"SOCKS", "socks5"}};

void putKind(ProxySettings& settings, std::string_view prefix, std::string host, std::int64_t port) {
  const std::string p(prefix);
  // The explicit type selects the std::int64_t alternative, the one outboundProxyFromSettings asks
  // for with get_if.
  settings[p + "Enable"] = std::int64_t{1};
  settings[p + "Proxy"] = std::move(host);
  settings[p + "Port"] = port;
}

struct ParsedProxy {
  bool socks = false;
  std::string host;
  std::int64_t port = 0;
};

std::optional<ParsedProxy> parseProxyVariable(std::string_view value) {
  if (value.empty() || value.size() > kMaxVariableLength) return std::nullopt;
  ParsedProxy parsed;
  if (const std::size_t scheme = value.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = value.substr(0, scheme);
    parsed.socks = name.starts_with("socks");
    if (!parsed.socks && name != "http" && name != "https") return std::nullopt;
    value.remove_prefix(scheme + 3);
  }
  // Credentials are dropped. The last @ is the separator, so a password that contains one is still
  // removed whole.
  if (const std::size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  if (!value.empty() && value.back() == '/') value.remove_suffix(1);
  // The last colon is taken because a bracketed IPv6 host has colons of its own; a colon in first
  // place would mean an empty host.
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = value.substr(0, colon);
  const std::string_view port = value.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::int64_t number = 0;
  // from_chars stops at the first character that is not a digit, so end must reach the end of the
  // text: "8080x" is refused. An empty or overflowing port shows in ec.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) return std::nullopt;
  parsed.host = std::string(host);
  parsed.port = number;
  return parsed;
}

// An empty variable counts as unset, so an empty lower-case one falls through to the upper-case
// name.
const char* lookupEither(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
  const char* value = lookup(lower);
  if (value && *value) return value;
  value = lookup(upper);
  return value && *value ? value : nullptr;
}

}  // namespace

std::optional<OutboundProxy> outboundProxyFromSettings(const ProxySettings& settings) {
  for (const Kind& kind : kKinds) {
    const std::string prefix = kind.prefix;
    const auto enable = settings.find(prefix + "Enable");
    const auto proxy = settings.find(prefix + "Proxy");
    const auto port = settings.find(prefix + "Port");
    // An incomplete, mistyped or disabled kind is skipped and the next one tried, so HTTPSEnable 0
    // does not hide a usable HTTP entry.
    if (enable == settings.end() || proxy == settings.end() || port == settings.end()) continue;
    const auto* enabled = std::get_if<std::int64_t>(&enable->second);
    const auto* host = std::get_if<std::string>(&proxy->second);
    const auto* number = std::get_if<std::int64_t>(&port->second);
    if (!enabled || *enabled == 0 || !host || host->empty() || !number) continue;
    return OutboundProxy{kind.type, *host, *number};
  }
  return std::nullopt;
}

ProxySettings proxySettingsFromEnvironment(const EnvironmentLookup& lookup) {
  ProxySettings settings;
  const auto take = [&](const char* lower, const char* upper, const char* prefix, bool socksOnly) {
    const char* value = lookupEither(lookup, lower, upper);
    if (!value) return;
    const std::optional<ParsedProxy> parsed = parseProxyVariable(value);
    if (!parsed || (socksOnly && !parsed->socks)) return;
    const std::string_view kind = parsed->socks ? "SOCKS" : prefix;
    if (settings.contains(std::string(kind) + "Enable")) return;
    putKind(settings, kind, parsed->host, parsed->port);
  };
  take("https_proxy", "HTTPS_PROXY", "HTTPS", false);
  take("http_proxy", "HTTP_PROXY", "HTTP", false);
  take("all_proxy", "ALL_PROXY", "SOCKS", true);
  return settings;
}

std::optional<ProxySettings> proxySettingsFromGSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  // g_settings_new aborts the program when a schema is not installed, hence the lookup first. It
  // returns a reference of our own, released below.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  if (!schema) return std::nullopt;
  g_settings_schema_unref(schema);

  const Platform::GObjectPtr<GSettings> proxy(g_settings_new("org.gnome.system.proxy"));
  gchar* mode = g_settings_get_string(proxy.get(), "mode");
  const bool manual = std::string_view(mode) == "manual";
  g_free(mode);
  if (!manual) return std::nullopt;

  ProxySettings settings;
  for (const auto& [child, prefix] :
       {std::pair{"org.gnome.system.proxy.https", "HTTPS"}, std::pair{"org.gnome.system.proxy.http", "HTTP"},
        std::pair{"org.gnome.system.proxy.socks", "SOCKS"}}) {
    const Platform::GObjectPtr<GSettings> kind(g_settings_new(child));
    gchar* host = g_settings_get_string(kind.get(), "host");
    const std::int64_t port = g_settings_get_int(kind.get(), "port");
    // In manual mode a kind is in use when its host is set.
    if (host && *host && port > 0) putKind(settings, prefix, host, port);
    // putKind was given a std::string copy of the host, so the GLib string can go.
    g_free(host);
  }
  return settings;
}

std::optional<OutboundProxy> detectSystemProxy() {
  // An empty map is still an answer: manual mode without a usable host means no proxy, and the
  // environment is not consulted.
  if (const std::optional<ProxySettings> settings = proxySettingsFromGSettings())
    return outboundProxyFromSettings(*settings);
  return outboundProxyFromSettings(proxySettingsFromEnvironment(&std::getenv));
}

}  // namespace Nimbrel
