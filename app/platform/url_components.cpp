/*
 * Takes a URI reference apart, resolves one against a base and writes the parts back as text.
 * UrlComponents::parse peels the text from both ends: fragment, query, scheme, authority, and what
 * is left is the path; parseAuthority splits the authority into user, password, host and port. The
 * parts are checked against the bytes their place allows but stored undecoded, so that string()
 * can write them back as they were. An absent part and an empty one are kept distinct, and
 * resolve() relies on that to decide what to take from the base. Decoding happens in the
 * accessors, such as path() and queryItems().
 */
#include "app/platform/url_components.hpp"

#include "app/platform/ascii.hpp"
#include "lib/percent/percent.hpp"

#include <charconv>

namespace Nimbrel::Platform {

namespace {

using Percent::ByteSet;

constexpr ByteSet kAlpha = ByteSet::range('A', 'Z') | ByteSet::range('a', 'z');
constexpr ByteSet kDigit = ByteSet::range('0', '9');
constexpr ByteSet kHex = kDigit | ByteSet::range('A', 'F') | ByteSet::range('a', 'f');
constexpr ByteSet kSubDelims("!$&'()*+,;=");
constexpr ByteSet kSchemeRest = kAlpha | kDigit | ByteSet("+-.");
constexpr ByteSet kRegName = Percent::kUnreserved | kSubDelims;
constexpr ByteSet kUserinfo = kRegName | ByteSet(":");
// Includes "/" because the path is checked in one piece, not segment by segment.
constexpr ByteSet kPathChars = kRegName | ByteSet(":@/");
constexpr ByteSet kQueryChars = kPathChars | ByteSet("?");
constexpr ByteSet kIpLiteral = kHex | ByteSet(":.vV") | kRegName;

// Every byte of `text` is in `allowed` or starts an escape of two hexadecimal digits.
bool isMadeOf(std::string_view text, const ByteSet& allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: in "a%4" the escape starts at 1, and 1 + 2 reaches
      // the size 3, so it is refused.
      if (i + 2 >= text.size() || !kHex.contains(text[i + 1]) || !kHex.contains(text[i + 2])) return false;
      i += 2;
    } else if (!allowed.contains(text[i])) {
      return false;
    }
  }
  return true;
}

// Fills `url` as it goes, so after false some parts may already be set; parse then drops the whole
// object.
bool parseAuthority(std::string_view authority, UrlComponents& url) {
  // Splits at the last "@". An earlier one falls into the user part, where kUserinfo does not
  // allow it, so "a@b@c" is refused.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    if (!isMadeOf(userinfo, kUserinfo)) return false;
    // The first colon divides user from password: "u:p:q" gives "u" and "p:q". Without a colon the
    // password stays absent, while "u:" gives an empty one.
    const std::size_t colon = userinfo.find(':');
    url.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    if (host.size() < 3 || !isMadeOf(host.substr(1, host.size() - 2), kIpLiteral)) return false;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      hasPort = true;
    }
  } else {
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      hasPort = true;
    }
    // kRegName has no colon, so a second one outside brackets is refused: "a:b:80" leaves the host
    // "a:b".
    if (!isMadeOf(host, kRegName)) return false;
  }
  url.host = std::string(host);
  if (hasPort && !port.empty()) {
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops quietly at the first character that is no digit, so `end` must be compared
    // to refuse "80x".
    if (ec != std::errc() || end != port.data() + port.size() || port.front() == '+' || value < 0 || value > 65535)
      return false;
    url.port = value;
  }
  return true;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
  UrlComponents url;
  // The fragment goes first because it may hold "?", and the query next because both may hold ":"
  // and "/", which would mislead the search for the scheme and the authority.
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (!isMadeOf(fragment, kQueryChars)) return std::nullopt;
    url.percentEncodedFragment = std::string(fragment);
    text = text.substr(0, hash);
  }
  if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
    const std::string_view query = text.substr(question + 1);
    if (!isMadeOf(query, kQueryChars)) return std::nullopt;
    url.percentEncodedQuery = std::string(query);
    text = text.substr(0, question);
  }
  // A scheme is the text before the first ":" when no "/" comes before it.
  const std::size_t colon = text.find(':');
  // "a/b:c" is thus a relative path, while "localhost:80" reads as scheme "localhost" with path
  // "80".
  if (colon != std::string_view::npos && text.substr(0, colon).find('/') == std::string_view::npos) {
    const std::string_view scheme = text.substr(0, colon);
    if (scheme.empty() || !kAlpha.contains(scheme.front())) return std::nullopt;
    for (const char c : scheme)
      if (!kSchemeRest.contains(c)) return std::nullopt;
    url.scheme = std::string(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t slash = text.find('/');
    if (!parseAuthority(text.substr(0, slash), url)) return std::nullopt;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  if (!isMadeOf(text, kPathChars)) return std::nullopt;
  url.percentEncodedPath = std::string(text);
  return url;
}

std::optional<UrlComponents> UrlComponents::resolve(std::string_view reference, const UrlComponents& base) {
  std::optional<UrlComponents> parsed = parse(reference);
  if (!parsed) return std::nullopt;
  UrlComponents r = std::move(*parsed);
  UrlComponents target;
  // The fragment comes from the reference in every case, never from the base.
  target.percentEncodedFragment = r.percentEncodedFragment;
  if (r.scheme) {
    target = r;
    target.percentEncodedPath = Percent::remove_dot_segments(r.percentEncodedPath);
    return target;
  }
  target.scheme = base.scheme;
  if (r.host) {
    target.user = r.user;
    target.password = r.password;
    target.host = r.host;
    target.port = r.port;
    target.percentEncodedPath = Percent::remove_dot_segments(r.percentEncodedPath);
    target.percentEncodedQuery = r.percentEncodedQuery;
    return target;
  }
  target.user = base.user;
  target.password = base.password;
  target.host = base.host;
  target.port = base.port;
  // An empty path keeps the base's path, and its query too unless the reference has one: against
  // "/a/b?y", "?x" gives "/a/b?x" and "#f" gives "/a/b?y#f".
  if (r.percentEncodedPath.empty()) {
    target.percentEncodedPath = base.percentEncodedPath;
    target.percentEncodedQuery = r.percentEncodedQuery ? r.percentEncodedQuery : base.percentEncodedQuery;
  } else if (r.percentEncodedPath.front() == '/') {
    target.percentEncodedPath = Percent::remove_dot_segments(r.percentEncodedPath);
    target.percentEncodedQuery = r.percentEncodedQuery;
  } else {
    std::string merged;
    if (base.host && base.percentEncodedPath.empty()) {
      merged = "/" + r.percentEncodedPath;
    } else {
      // The reference replaces what follows the last slash of the base path: "/a/b" and "c" make
      // "/a/c".
      const std::size_t last = base.percentEncodedPath.rfind('/');
      merged = (last == std::string::npos ? std::string() : base.percentEncodedPath.substr(0, last + 1)) +
               r.percentEncodedPath;
    }
    target.percentEncodedPath = Percent::remove_dot_segments(merged);
    target.percentEncodedQuery = r.percentEncodedQuery;
  }
  return target;
}

std::string UrlComponents::path() const { return Percent::decode(percentEncodedPath); }

std::optional<std::string> UrlComponents::fragment() const {
  if (!percentEncodedFragment) return std::nullopt;
  return Percent::decode(*percentEncodedFragment);
}

std::optional<std::vector<QueryItem>> UrlComponents::queryItems() const {
  if (!percentEncodedQuery) return std::nullopt;
  return parseQueryItems(*percentEncodedQuery);
}

void UrlComponents::setQueryItems(const std::optional<std::vector<QueryItem>>& items) {
  if (!items) {
    percentEncodedQuery.reset();
    return;
  }
  percentEncodedQuery = encodeQueryItems(*items);
}

std::optional<std::string> UrlComponents::lowerScheme() const {
  if (!scheme) return std::nullopt;
  return asciiLowercased(*scheme);
}

std::optional<std::string> UrlComponents::lowerHost() const {
  if (!host) return std::nullopt;
  return asciiLowercased(*host);
}

bool UrlComponents::sameOrigin(const UrlComponents& other) const {
  return lowerScheme() == other.lowerScheme() && lowerHost() == other.lowerHost() && port == other.port;
}

std::string UrlComponents::string() const {
  std::string text;
  if (scheme) text += *scheme + ":";
  if (host || user || password || port) {
    text += "//";
    if (user || password) {
      text += user.value_or("");
      if (password) text += ":" + *password;
      text += "@";
    }
    text += host.value_or("");
    if (port) text += ":" + std::to_string(*port);
  }
  text += percentEncodedPath;
  if (percentEncodedQuery) text += "?" + *percentEncodedQuery;
  if (percentEncodedFragment) text += "#" + *percentEncodedFragment;
  return text;
}

}  // namespace Nimbrel::Platform
