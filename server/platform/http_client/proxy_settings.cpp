#include "server/platform/http_client/proxy_settings.hpp"

#include "server/platform/http_client/errors.hpp"

#include <cstdio>

namespace Pavona::HttpClient {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The text in double quotes with backslash escapes, as the configuration error shows it.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case 0x1b: out += "\\e"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          out += escape;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

ProxyKind proxy_kind(std::string_view type) {
  const std::string kind = lower(type);
  if (kind == "http") return ProxyKind::Http;
  if (kind == "socks5") return ProxyKind::Socks5;
  if (kind == "socks5h") return ProxyKind::Socks5h;
  throw ProxyError("Invalid http_proxy.type " + quoted(type) + " (expected \"http\", \"socks5\", or \"socks5h\")");
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  plain.reserve(user.size() + 1 + password.size());
  plain.append(user).append(":").append(password);
  std::string out = "Basic ";
  out.reserve(out.size() + (plain.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= plain.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(plain[i]) << 16 | static_cast<unsigned char>(plain[i + 1]) << 8 |
                       static_cast<unsigned char>(plain[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  if (const std::size_t rest = plain.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(plain[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace Pavona::HttpClient
