/*
 * Splits URI text into its parts, joins them again and normalises them. Parsing takes off the
 * scheme, then the fragment, the query and the authority, and what remains is the path. A query or
 * fragment that is present but empty stays distinct from an absent one, so a bare "?" or "#" is
 * written back. Parsing decodes no percent escapes, and a malformed port or stray text after a
 * bracketed host throws std::invalid_argument.
 */
#include "server/config/uri.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace Pavona {
namespace {

struct SchemePort {
  std::string_view scheme;
  int port;
};

// Well-known ports of schemes that name network services. Database schemes are left out on
// purpose: their clients fall back to environment settings when the port is missing, so a
// dropped port would change where they connect.
constexpr std::array<SchemePort, 41> kDefaultPorts = {{
    {"acap", 674},    {"afp", 548},     {"dict", 2628},   {"dns", 53},      {"ftp", 21},
    {"ftps", 990},    {"git", 9418},    {"gopher", 70},   {"http", 80},     {"https", 443},
    {"imap", 143},    {"ipp", 631},     {"ipps", 631},    {"irc", 194},     {"ircs", 6697},
    {"ldap", 389},    {"ldaps", 636},   {"mms", 1755},    {"msrp", 2855},   {"mtqp", 1038},
    {"nfs", 111},     {"nntp", 119},    {"nntps", 563},   {"pop", 110},     {"prospero", 1525},
    {"rsync", 873},   {"rtsp", 554},    {"rtsps", 322},   {"rtspu", 5005},  {"scp", 22},
    {"sftp", 22},     {"smb", 445},     {"snmp", 161},    {"ssh", 22},      {"svn", 3690},
    {"telnet", 23},   {"ventrilo", 3784}, {"vnc", 5900},  {"wais", 210},    {"ws", 80},
    {"wss", 443},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int parse_port(std::string_view text) {
  // Five digits at most keep the sum far from overflow. Leading zeros count: "00080" is 80,
  // "000080" is refused.
  if (text.size() > 5) throw std::invalid_argument("Invalid port in URI");
  int port = 0;
  for (char c : text) {
    if (!is_digit(c)) throw std::invalid_argument("Invalid port in URI");
    port = port * 10 + (c - '0');
  }
  if (port > 65535) throw std::invalid_argument("Invalid port in URI");
  return port;
}

void parse_authority(std::string_view authority, Uri& uri) {
  // The last "@" ends the user information and the first ":" inside it splits it, so "u:p@q@h"
  // gives user "u", password "p@q" and host "h".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const std::size_t colon = userinfo.find(':');
    uri.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) uri.password = std::string(userinfo.substr(colon + 1));
  }
  std::size_t host_end = authority.size();
  // Colons inside brackets belong to the address: "[::1]:80" gives host "[::1]" and port 80.
  // Without a closing bracket the whole rest is the host.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    host_end = close == std::string_view::npos ? authority.size() : close + 1;
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) host_end = colon;
  }
  uri.host = std::string(authority.substr(0, host_end));
  std::string_view rest = authority.substr(host_end);
  if (!rest.empty() && rest[0] == ':') {
    rest.remove_prefix(1);
    // An empty port, as in "host:", leaves the port unset.
    if (!rest.empty()) uri.port = parse_port(rest);
  } else if (!rest.empty()) {
    throw std::invalid_argument("Invalid host in URI");
  }
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // Steps back one segment: for "/a/b/../c" the output is "/a/b" when "/../c" is reached; it
      // shrinks to "/a", the input becomes "/c", and the result is "/a/c". At the root there is
      // nothing to remove, so "/../x" gives "/x".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts past a leading slash, so a segment moves together with its slash and
      // each round consumes at least one character.
      const std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      const std::size_t n = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, n));
      input.remove_prefix(n);
    }
  }
  return output;
}

std::string compose(const Uri& uri, bool redact) {
  std::string out;
  if (!uri.scheme.empty()) out += uri.scheme + ":";
  if (uri.host) {
    out += "//";
    if (uri.user) {
      out += *uri.user;
      // The mask has a fixed length, so it does not show how long the password is. The user name
      // is written in both forms.
      if (uri.password) out += ":" + (redact ? std::string("***") : *uri.password);
      out += "@";
    }
    out += *uri.host;
    if (uri.port) {
      out += ":" + std::to_string(*uri.port);
    } else if (!uri.host->starts_with("[") && uri.host->find(':') != std::string::npos) {
      // Without the empty port, the host's last ":" would start a port when read again.
      out += ":";
    }
    // Without this slash a relative path would run into the host or port.
    if (!uri.path.empty() && uri.path[0] != '/') out += "/";
  }
  out += uri.path;
  if (uri.query) out += "?" + *uri.query;
  if (uri.fragment) out += "#" + *uri.fragment;
  return out;
}

}  // namespace

Uri Uri::parse(std::string_view text) {
  Uri uri;
  // Text before the first colon is a scheme only if it is well formed: "/a:b" stays a path, but
  // "localhost:3000" reads as scheme "localhost" and path "3000".
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos && valid_scheme(text.substr(0, colon)) &&
      text.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
    uri.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  // The fragment comes off before the query because it may itself contain "?": "a#b?c" has no
  // query.
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    uri.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  const std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    uri.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t slash = text.find('/');
    parse_authority(text.substr(0, slash), uri);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  uri.path = std::string(text);
  return uri;
}

std::string Uri::text() const { return compose(*this, false); }

std::string Uri::redacted_text() const { return compose(*this, true); }

Uri Uri::normalized() const {
  Uri uri = *this;
  uri.scheme = lower(uri.scheme);
  if (uri.host) uri.host = lower(*uri.host);
  // For an unlisted scheme the lookup is empty and never equals a set port, so the port is kept.
  if (uri.port && default_port(uri.scheme) == uri.port) uri.port.reset();
  uri.path = remove_dot_segments(uri.path);
  if (!uri.path.starts_with("/")) {
    const std::size_t slash = uri.path.find('/');
    // A colon in the first segment of a relative path could be read as ending a scheme. "./a:b"
    // loses its "./" to the dot removal and gets it back here.
    if (uri.path.substr(0, slash).find(':') != std::string::npos) uri.path.insert(0, "./");
  }
  return uri;
}

std::string percent_encode_userinfo(std::string_view text) {
  // Neither ":" nor "@" is kept, so encoded text cannot split or end the user information: "p@ss"
  // becomes "p%40ss". "%" is encoded too, so text that is already encoded gets encoded twice.
  static constexpr std::string_view kKeep = "-._~!$&'()*+,;=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (is_alpha(c) || is_digit(c) || kKeep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      // Where char is signed, bytes above 0x7F are negative; the cast keeps both table indexes
      // within 0 to 15.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<int> default_port(std::string_view scheme) {
  for (const SchemePort& entry : kDefaultPorts)
    if (entry.scheme == scheme) return entry.port;
  return std::nullopt;
}

}  // namespace Pavona
