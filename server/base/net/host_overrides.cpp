/*
 * Redirects chosen hosts to other endpoints, as listed in a comma-separated text of
 * host=address:port entries. instance reads the text and an extra CA file name from the
 * environment once, and parse_host_overrides turns the text into entries or throws at the first
 * malformed one. lookup then scans the entries in the order they were written. Host names are
 * lowercased both when parsed and when looked up, so case does not matter.
 */
#include "server/base/net/host_overrides.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace Pavona::Net {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The whole text must be a number from 1 to 65535: "", "0", "80x" and "65536" all give nothing.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), port);
  if (error != std::errc{} || end != s.data() + s.size() || port == 0) return std::nullopt;
  return port;
}

// "host:port" or, for the source side, a bare "host". IPv6 addresses are written in brackets.
std::pair<std::string, std::optional<std::uint16_t>> split_host_port(std::string_view s) {
  // "[::1]:443" gives the host "::1" without brackets and the port 443, so the colons of the
  // address are not taken for the port's.
  if (!s.empty() && s.front() == '[') {
    auto close = s.find(']');
    if (close == std::string_view::npos) return {std::string(s), std::nullopt};
    std::string host(s.substr(1, close - 1));
    if (close + 1 < s.size() && s[close + 1] == ':') return {host, parse_port(s.substr(close + 2))};
    return {host, std::nullopt};
  }
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return {std::string(s), std::nullopt};
  return {std::string(s.substr(0, colon)), parse_port(s.substr(colon + 1))};
}

}  // namespace

std::vector<HostOverride> parse_host_overrides(std::string_view text) {
  std::vector<HostOverride> entries;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Allows doubled and trailing commas.
    if (entry.empty()) continue;
    auto equals = entry.find('=');
    if (equals == std::string_view::npos)
      throw std::invalid_argument("host override without '=': " + std::string(entry));
    auto source = entry.substr(0, equals);
    auto [host, port] = split_host_port(source);
    // split_host_port gives no port both for a missing and for a bad one; the colon tells them
    // apart. Otherwise "host:99999" would pass as a bare host and match all ports.
    if (source.find(':') != std::string_view::npos && !port)
      throw std::invalid_argument("host override with a bad port: " + std::string(entry));
    auto [address, target_port] = split_host_port(entry.substr(equals + 1));
    // Unlike the source, the target has no default port and must name one.
    if (host.empty() || address.empty() || !target_port)
      throw std::invalid_argument("host override needs host=address:port: " + std::string(entry));
    entries.push_back({lower(host), port, {address, *target_port}});
  }
  return entries;
}

// The environment is read at the first call, and later changes to it have no effect. If the text
// is malformed the exception reaches the caller, and the next call tries again.
const HostOverrides& HostOverrides::instance() {
  static const HostOverrides overrides = [] {
    const char* resolve = std::getenv("NIMBREL_TEST_RESOLVE");
    const char* ca = std::getenv("NIMBREL_TEST_CA_FILE");
    return HostOverrides(parse_host_overrides(resolve ? resolve : ""), ca ? ca : "");
  }();
  return overrides;
}

HostOverrides::HostOverrides(std::vector<HostOverride> entries, std::string extra_ca_file)
    : entries_(std::move(entries)), extra_ca_file_(std::move(extra_ca_file)) {}

// The first match wins, and an entry without a port matches any: with "a=x:1,a:443=y:2" port 443
// of "a" goes to x:1, so specific entries belong first.
std::optional<Endpoint> HostOverrides::lookup(std::string_view host, std::uint16_t port) const {
  const std::string key = lower(host);
  for (const auto& e : entries_)
    if (e.host == key && (!e.port || *e.port == port)) return e.target;
  return std::nullopt;
}

}  // namespace Pavona::Net
