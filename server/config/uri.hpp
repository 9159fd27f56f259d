#pragma once
// A URI as RFC 3986 splits it. The parts hold their text as written, percent-encoding kept;
// a part that is absent is distinct from one that is empty ("http://h?" has an empty query).
#include <optional>
#include <string>
#include <string_view>

namespace Pavona {

struct Uri {
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  // Present exactly when the URI has an authority; an IPv6 address keeps its brackets.
  std::optional<std::string> host;
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Splits `text`. A prefix before ":" that is no valid scheme makes the whole text a path.
  // Throws std::invalid_argument for a port that is not a decimal number below 65536 (the
  // message does not repeat the text, which may carry a password).
  static Uri parse(std::string_view text);

  // The text form of RFC 3986 section 5.3; the empty text for the empty URI.
  std::string text() const;
  // The text form with the password, when there is one, written as "***".
  std::string redacted_text() const;

  // Scheme and host lower-cased, the scheme's default port dropped, dot segments removed
  // from the path, and "./" put before a relative path whose first segment holds ":".
  Uri normalized() const;

  bool operator==(const Uri&) const = default;
};

// Percent-encodes everything but unreserved characters and sub-delimiters: the form of a
// user name or password inside the user information.
std::string percent_encode_userinfo(std::string_view text);

// The default port of a scheme that has one registered (http 80, https 443, ...).
std::optional<int> default_port(std::string_view scheme);

}  // namespace Pavona
