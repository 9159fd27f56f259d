/*
 * Splits text into the parts of a Url, joins the parts back into text, and answers questions about
 * ports, query parameters and hrefs. Strict and lenient reading share read(), which cuts off
 * scheme, fragment, query and authority in that order and leaves the rest as the path; the Reading
 * value only changes where a host ends and whether a bad port throws. compose() is the way back,
 * used by both text forms. The functions share no mutable state, and normalized() works on a copy.
 */
#include "server/base/web/url.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/web/iequals.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace Pavona::Web {
namespace {

struct SchemePort {
  std::string_view scheme;
  int port;
};

// Well-known ports of schemes that name network services. Database schemes are left out on
// purpose: their clients fall back to environment settings when the port is missing, so a
// dropped port would change where they connect.
constexpr std::array<SchemePort, 41> kDefaultPorts = {{
    {"acap", 674},      {"afp", 548},   {"dict", 2628}, {"dns", 53},    {"ftp", 21},     {"ftps", 990},
    {"git", 9418},      {"gopher", 70}, {"http", 80},   {"https", 443}, {"imap", 143},   {"ipp", 631},
    {"ipps", 631},      {"irc", 194},   {"ircs", 6697}, {"ldap", 389},  {"ldaps", 636},  {"mms", 1755},
    {"msrp", 2855},     {"mtqp", 1038}, {"nfs", 111},   {"nntp", 119},  {"nntps", 563},  {"pop", 110},
    {"prospero", 1525}, {"rsync", 873}, {"rtsp", 554},  {"rtsps", 322}, {"rtspu", 5005}, {"scp", 22},
    {"sftp", 22},       {"smb", 445},   {"snmp", 161},  {"ssh", 22},    {"svn", 3690},   {"telnet", 23},
    {"ventrilo", 3784}, {"vnc", 5900},  {"wais", 210},  {"ws", 80},     {"wss", 443},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text stay as they are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// How strictly a text is read: a URL the server was given to use, or a link from outside.
enum class Reading { kStrict, kLenient };

// The five-character limit keeps the sum at 99999 or less, so the int cannot overflow before the
// range check. It counts leading zeros too: "00080" is 80, "000080" is refused. Empty text would
// give 0, so the caller returns before asking.
std::optional<int> port_number(std::string_view text) {
  if (text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

// Where the host ends in an authority without its user information.
std::size_t host_end(std::string_view authority, Reading reading) {
  // "[::1]:80" ends at the colon after the bracket; in "[::1]" the last colon has a "]" behind it,
  // so the whole text is the host.
  if (reading == Reading::kLenient) {
    const std::size_t colon = authority.rfind(':');
    return colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos ? colon
                                                                                                   : authority.size();
  }
  // The colons inside the brackets belong to the address, so the host ends just after "]".
  // Whatever follows is left for read_authority() to judge.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? authority.size() : close + 1;
  }
  const std::size_t colon = authority.rfind(':');
  return colon == std::string_view::npos ? authority.size() : colon;
}

void read_authority(std::string_view authority, Url& url, Reading reading) {
  // The last "@" ends the user information, so a password with a raw "@" stays whole: "u:p@q@h"
  // gives user "u", password "p@q" and host "h".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    // The first ":" separates the two, so a password may hold more of them. "u:@h" has an empty
    // password, "u@h" has none.
    const std::size_t colon = userinfo.find(':');
    url.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(userinfo.substr(colon + 1));
  }
  const std::size_t end = host_end(authority, reading);
  url.host = std::string(authority.substr(0, end));
  std::string_view rest = authority.substr(end);
  if (rest.empty()) return;
  // Reached only in a strict reading with text after "]", as in "[::1]x". A lenient host ends at a
  // colon or at the end of the text.
  if (rest[0] != ':') throw std::invalid_argument("Invalid host in URI");
  rest.remove_prefix(1);
  // "h:" reads like "h": an empty port is no port.
  if (rest.empty()) return;
  url.port = port_number(rest);
  if (!url.port && reading == Reading::kStrict) throw std::invalid_argument("Invalid port in URI");
}

Url read(std::string_view text, Reading reading) {
  Url url;
  const std::size_t colon = text.find(':');
  // The first ":" may lie far into the text. In "/a?b=c:d" the prefix "/a?b=c" is no valid scheme,
  // so nothing is cut off.
  if (colon != std::string_view::npos && valid_scheme(text.substr(0, colon))) {
    url.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  // The fragment goes before the query because it may contain "?": "a#b?c" has the fragment "b?c"
  // and no query.
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  const std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t slash = text.find('/');
    read_authority(text.substr(0, slash), url, reading);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  url.path = std::string(text);
  return url;
}

std::string compose(const Url& url, bool redact) {
  std::string out;
  if (!url.scheme.empty()) out += url.scheme + ":";
  if (url.host) {
    out += "//";
    if (url.user) {
      out += *url.user;
      if (url.password) out += ":" + (redact ? std::string("***") : *url.password);
      out += "@";
    }
    out += *url.host;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    } else if (!url.host->starts_with("[") && url.host->find(':') != std::string::npos) {
      // Without the empty port, the host's last ":" would start a port when read again.
      out += ":";
    }
    // Without the slash a relative path would run into the host: "h" and "a" would become "//ha".
    if (!url.path.empty() && url.path[0] != '/') out += "/";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace

Url Url::parse(std::string_view text) { return read(text, Reading::kStrict); }

Url Url::split(std::string_view text) { return read(text, Reading::kLenient); }

std::string Url::text() const { return compose(*this, false); }

std::string Url::redacted_text() const { return compose(*this, true); }

Url Url::normalized() const {
  Url url = *this;
  url.scheme = lower(url.scheme);
  if (url.host) url.host = lower(*url.host);
  if (url.port && default_port(url.scheme) == url.port) url.port.reset();
  url.path = Percent::remove_dot_segments(url.path);
  // Looks at the path as it will be written, after the dot segments are gone. "a:b/c" would be
  // read back with the scheme "a"; "./a:b/c" is not.
  if (!url.path.starts_with("/")) {
    const std::size_t slash = url.path.find('/');
    if (url.path.substr(0, slash).find(':') != std::string::npos) url.path.insert(0, "./");
  }
  return url;
}

std::string Url::request_target() const {
  std::string target = path.empty() ? std::string("/") : path;
  if (query) {
    target.push_back('?');
    target += *query;
  }
  return target;
}

// Names are compared after decoding, so "a%62=1" answers to "ab". A name without "=" yields an
// empty string, which differs from the nothing returned for a missing name.
std::optional<std::string> Url::query_param(std::string_view name) const {
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (Percent::form_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : Percent::form_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

std::optional<int> default_port(std::string_view scheme) {
  for (const SchemePort& entry : kDefaultPorts)
    if (entry.scheme == scheme) return entry.port;
  return std::nullopt;
}

bool is_safe_href(std::string_view href) {
  std::string cleaned;
  for (char c : href) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 && (cleaned.empty() || c == '\t' || c == '\n' || c == '\r')) continue;
    cleaned.push_back(c);
  }
  // The first delimiter decides. In "a/b:c" it is "/", so the colon belongs to a path and the
  // reference is relative; in "mailto:x" it is ":", so the text before it must be http or https.
  const std::size_t end = cleaned.find_first_of(":/?#");
  if (end == std::string::npos || cleaned[end] != ':') return true;
  const std::string_view scheme = std::string_view(cleaned).substr(0, end);
  return iequals(scheme, "http") || iequals(scheme, "https");
}

}  // namespace Pavona::Web
