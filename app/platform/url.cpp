/*
 * Splits an http or https address into scheme, host, port, path, query and fragment, and builds
 * changed copies of it. Url::parse is the gate: it returns nothing at the first rule the text
 * breaks, and Url::from goes through it too, by way of the text form. The copying methods edit the
 * stored parts directly without parsing again, so they rely on the shape that parse left behind,
 * such as a path that is empty or begins with "/". Query items are read and written by
 * parseQueryItems and encodeQueryItems.
 */
#include "app/platform/url.hpp"

#include "app/platform/ascii.hpp"

#include <algorithm>
#include <charconv>

namespace Nimbrel::Platform {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty() || text.size() > kMaxLength) return std::nullopt;
  for (const unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return std::nullopt;

  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme_ = asciiLowercased(text.substr(0, colon));
  if (url.scheme_ != "http" && url.scheme_ != "https") return std::nullopt;

  std::string_view rest = text.substr(colon + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  // What remains is empty or begins with "/", "?" or "#", which is why the path cut from it below
  // is empty or begins with "/".
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    // The brackets stay in the host and keep its colons apart from the port's: "[::1]:8080" gives
    // host "[::1]" and port "8080".
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const std::size_t sep = authority.rfind(':'); sep != std::string_view::npos) {
    host = authority.substr(0, sep);
    port = authority.substr(sep + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  url.host_ = asciiLowercased(host);
  if (!port.empty()) {
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    url.port_ = value;
  }

  // The fragment comes off before the query is looked for, since it may contain "?": "/a#b?c" has
  // fragment "b?c" and no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path_ = std::string(rest);
  return url;
}

int Url::port() const {
  if (port_) return *port_;
  return scheme_ == "https" ? 443 : 80;
}

// The component stays one path segment, as its own "/" becomes "%2F"; a "%" becomes "%25", so it
// must be passed unescaped. "a b" added to "/x" gives "/x/a%20b".
Url Url::appendingPathComponent(std::string_view component) const {
  Url url = withPath(path_.empty() ? "/" : path_);
  if (url.path_.back() != '/') url.path_ += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char c : component) {
    if (isUnreserved(c)) {
      url.path_ += static_cast<char>(c);
    } else {
      url.path_ += '%';
      url.path_ += kHex[c >> 4];
      url.path_ += kHex[c & 15];
    }
  }
  return url;
}

Url Url::withPath(std::string_view path) const {
  Url url = *this;
  url.path_ = std::string(path);
  url.query_.reset();
  url.fragment_.reset();
  return url;
}

std::vector<QueryItem> Url::queryItems() const {
  if (!query_) return {};
  return parseQueryItems(*query_);
}

Url Url::withQueryItems(const std::vector<QueryItem>& items) const {
  Url url = *this;
  url.fragment_.reset();
  if (items.empty()) {
    url.query_.reset();
  } else {
    url.query_ = encodeQueryItems(items);
  }
  return url;
}

UrlComponents Url::components() const {
  UrlComponents parts;
  parts.scheme = scheme_;
  parts.host = host_;
  parts.port = port_;
  parts.percentEncodedPath = path_;
  parts.percentEncodedQuery = query_;
  parts.percentEncodedFragment = fragment_;
  return parts;
}

std::optional<Url> Url::from(const UrlComponents& components) { return parse(components.string()); }

std::string Url::string() const {
  std::string text = scheme_ + "://" + host_;
  if (port_) text += ":" + std::to_string(*port_);
  text += path_;
  if (query_) text += "?" + *query_;
  if (fragment_) text += "#" + *fragment_;
  return text;
}

bool Url::sameOrigin(const Url& other) const {
  return scheme_ == other.scheme_ && host_ == other.host_ && port() == other.port();
}

}  // namespace Nimbrel::Platform
