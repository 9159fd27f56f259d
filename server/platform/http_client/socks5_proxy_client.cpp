#include "server/platform/http_client/socks5_proxy_client.hpp"

#include "server/platform/http_client/detail/stream.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace Pavona::HttpClient::SOCKS5 {

namespace {

constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kUserPassword = 0x02;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kAuthVersion = 0x01;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kIPv4 = 0x01;
constexpr std::uint8_t kDomainName = 0x03;
constexpr std::uint8_t kIPv6 = 0x04;

std::string hex(std::uint8_t value) {
  char text[4];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, 16);
  return std::string(text, end);
}

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; });
}

std::optional<std::string> unless_blank(std::optional<std::string> s) {
  if (s && blank(*s)) return std::nullopt;
  return s;
}

void append_byte(std::string& out, unsigned value) { out.push_back(static_cast<char>(value)); }

// The zone of a link-local IPv6 literal is only meaningful on this host, so it is checked and
// then dropped.
void check_zone(const in6_addr& address, const std::string& zone, const std::string& text) {
  const bool link_local = address.s6_addr[0] == 0xfe && address.s6_addr[1] == 0x80;
  unsigned index = 0;
  auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), index);
  const bool numeric = !zone.empty() && error == std::errc{} && end == zone.data() + zone.size();
  const bool known = numeric ? index != 0 : if_nametoindex(zone.c_str()) != 0;
  if (!link_local || !known) throw Error("Invalid IPv6 address: " + text);
}

// The address part of a connect request for `host`.
void append_address(std::string& out, const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    append_byte(out, kIPv4);
    out.append(reinterpret_cast<const char*>(&v4), 4);
    return;
  }
  if (host.find(':') != std::string::npos) {
    const auto percent = host.find('%');
    const std::string literal = host.substr(0, percent);
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) != 1) throw Error("Invalid IPv6 address: " + host);
    if (percent != std::string::npos) check_zone(v6, host.substr(percent + 1), host);
    append_byte(out, kIPv6);
    out.append(reinterpret_cast<const char*>(&v6), 16);
    return;
  }
  if (host.size() > 255) throw Error("Hostname exceeds 255 bytes: " + host);
  append_byte(out, kDomainName);
  append_byte(out, static_cast<unsigned>(host.size()));
  out.append(host);
}

}  // namespace

ProxyClient::ProxyClient(std::optional<std::string> user, std::optional<std::string> password)
    : user_(unless_blank(std::move(user))), password_(unless_blank(std::move(password))) {}

std::string ProxyClient::reply_message(std::uint8_t code) const {
  std::string description;
  switch (code) {
    case 0x01: description = "general SOCKS server failure"; break;
    case 0x02: description = "connection not allowed by ruleset"; break;
    case 0x03: description = "network unreachable"; break;
    case 0x04: description = "host unreachable"; break;
    case 0x05: description = "connection refused"; break;
    case 0x06: description = "TTL expired"; break;
    case 0x07: description = "command not supported"; break;
    case 0x08: description = "address type not supported"; break;
    default: description = "unknown error 0x" + hex(code); break;
  }
  return "SOCKS connect failed: " + description;
}

Pavona::Core::Task<void> ProxyClient::connect(detail::Stream& stream, std::string host, std::uint16_t port) {
  std::string greeting{static_cast<char>(kVersion)};
  if (user_) {
    append_byte(greeting, 2);
    append_byte(greeting, kNoAuthentication);
    append_byte(greeting, kUserPassword);
  } else {
    append_byte(greeting, 1);
    append_byte(greeting, kNoAuthentication);
  }
  co_await detail::write_all(stream, greeting);

  unsigned char choice[2];
  co_await detail::read_exact(stream, reinterpret_cast<char*>(choice), 2);
  if (choice[0] != kVersion) throw Error("Unexpected SOCKS version in method reply");
  if (choice[1] == kUserPassword) {
    co_await authenticate(stream);
  } else if (choice[1] == kNoAcceptableMethod) {
    throw Error("SOCKS proxy rejected all offered auth methods (credentials required?)");
  } else if (choice[1] != kNoAuthentication) {
    throw Error("SOCKS proxy selected unsupported auth method 0x" + hex(choice[1]));
  }

  std::string request{static_cast<char>(kVersion), static_cast<char>(kConnect), '\0'};
  append_address(request, host);
  append_byte(request, port >> 8);
  append_byte(request, port & 0xFF);
  co_await detail::write_all(stream, request);

  unsigned char reply[4];
  co_await detail::read_exact(stream, reinterpret_cast<char*>(reply), 4);
  if (reply[0] != kVersion) throw Error("Unexpected SOCKS version in connect reply");
  if (reply[1] != 0) throw Error(reply_message(reply[1]));

  // The address the proxy bound for the tunnel is of no use to the client.
  std::size_t skip = 0;
  if (reply[3] == kIPv4) {
    skip = 4 + 2;
  } else if (reply[3] == kIPv6) {
    skip = 16 + 2;
  } else if (reply[3] == kDomainName) {
    unsigned char length = 0;
    co_await detail::read_exact(stream, reinterpret_cast<char*>(&length), 1);
    skip = length + 2u;
  } else {
    throw Error("Unknown address type 0x" + hex(reply[3]) + " in SOCKS reply");
  }
  char bound[258];
  co_await detail::read_exact(stream, bound, skip);
}

Pavona::Core::Task<void> ProxyClient::authenticate(detail::Stream& stream) {
  if (!user_) throw Error("SOCKS proxy requested username/password auth but none is configured");
  const std::string password = password_.value_or("");
  if (user_->size() > 255) throw Error("SOCKS username exceeds 255 bytes");
  if (password.size() > 255) throw Error("SOCKS password exceeds 255 bytes");
  std::string request{static_cast<char>(kAuthVersion)};
  append_byte(request, static_cast<unsigned>(user_->size()));
  request.append(*user_);
  append_byte(request, static_cast<unsigned>(password.size()));
  request.append(password);
  co_await detail::write_all(stream, request);

  unsigned char reply[2];
  co_await detail::read_exact(stream, reinterpret_cast<char*>(reply), 2);
  if (reply[0] != kAuthVersion) throw Error("Unexpected auth sub-negotiation version 0x" + hex(reply[0]));
  if (reply[1] != 0) throw Error("SOCKS authentication failed");
}

}  // namespace Pavona::HttpClient::SOCKS5
