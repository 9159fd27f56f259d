/*
 * Cuts a URL into views by peeling off one delimiter after another, and offers percent-decoding,
 * query lookup and a scheme check for links. The order of the cuts matters, because each step
 * works on what the earlier ones left over. The parts point into the caller's text, which must
 * outlive them; decoding happens only when a parameter is looked up, and yields new strings.
 */
#include "server/text/url_parts.hpp"

#include <cctype>

namespace Pavona {
namespace {

bool is_scheme_char(char c) {
  // The cast matters: a negative char passed to the ctype functions is undefined behaviour.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The scheme ends at the first ":" when everything before it is a valid scheme.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || std::isalpha(static_cast<unsigned char>(url.front())) == 0) return 0;
  std::size_t i = 1;
  while (i < url.size() && is_scheme_char(url[i])) ++i;
  // Zero can mean "no scheme" because a scheme has at least one letter. In "a/b:c" the slash stops
  // the scan, giving 0; "localhost:8080" without slashes reads as the scheme "localhost".
  return i < url.size() && url[i] == ':' ? i : 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

UrlParts UrlParts::split(std::string_view url) {
  UrlParts parts;
  // The fragment goes first because it may hold any other delimiter: "a#b?c" has the fragment
  // "b?c" and no query.
  if (std::size_t hash = url.find('#'); hash != std::string_view::npos) {
    parts.fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  if (std::size_t length = scheme_length(url); length > 0) {
    parts.scheme = url.substr(0, length);
    url.remove_prefix(length + 1);
  }
  // Cutting the query before the authority keeps a "/" or "@" inside it from being taken for part
  // of the host or path.
  if (std::size_t mark = url.find('?'); mark != std::string_view::npos) {
    parts.query = url.substr(mark + 1);
    url = url.substr(0, mark);
  }
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    // User information ends at the last "@" and is dropped.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    std::size_t colon = authority.rfind(':');
    // A colon with a "]" after it lies inside an IPv6 literal: "[::1]" stays whole, while
    // "[::1]:80" loses its port.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
      authority = authority.substr(0, colon);
    }
    parts.host = authority;
  }
  parts.path = url;
  return parts;
}

std::string UrlParts::request_target() const {
  std::string target = path.empty() ? std::string("/") : std::string(path);
  if (query) {
    target.push_back('?');
    target += *query;
  }
  return target;
}

std::optional<std::string> UrlParts::query_param(std::string_view name) const {
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  while (true) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    // The key is decoded before the comparison, so `name` must be given in decoded form.
    if (percent_decode(key, true) == name) {
      // A key without "=" counts as present with an empty value. Only the first "=" splits, so
      // "q=a=b" gives "a=b".
      return eq == std::string_view::npos ? std::string()
                                          : percent_decode(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The output is not scanned again, so "%2541"
      // becomes "%41".
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_safe_href(std::string_view href) {
  std::string cleaned;
  for (char c : href) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 && (cleaned.empty() || c == '\t' || c == '\n' || c == '\r')) continue;
    cleaned.push_back(c);
  }
  std::size_t end = cleaned.find_first_of(":/?#");
  // A colon after "/", "?" or "#" does not end a scheme, so "a/b:c" counts as relative.
  if (end == std::string::npos || cleaned[end] != ':') return true;
  std::string_view scheme = std::string_view(cleaned).substr(0, end);
  return equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https");
}

}  // namespace Pavona
